// Vite plugin: the module "virtual:attribution-list", the licence list of the npm packages in the
// bundle and of the libraries the native program links, made when the interface is built. Only the
// attribution screen imports it, so it lands in that screen's lazily loaded chunk.
//
// The program is named by QUORVEL_LINKED_PROGRAM (the CMake build passes a program linked exactly
// like the real one); without it the list holds the npm packages alone and the build says so.
import type { Plugin } from "vite";

import { attributionList, type AttributionEntry } from "./entries.ts";
import { linkedLibraries, realSystem } from "./native.ts";
import { bundlePackages } from "./npm.ts";

const MODULE_ID = "virtual:attribution-list";
const RESOLVED_ID = `\0${MODULE_ID}`;

export function attribution(options: { uiDir: string; program?: string | undefined }): Plugin {
  let list: AttributionEntry[] | undefined;
  return {
    name: "quorvel-attribution",
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      if (!list) {
        const program = options.program && options.program !== "" ? options.program : undefined;
        if (!program) this.warn("QUORVEL_LINKED_PROGRAM is not set: the attribution list names no native libraries");
        list = attributionList(bundlePackages(options.uiDir), program ? linkedLibraries(program) : [], (spdx) =>
          realSystem.readFile(`/usr/share/common-licenses/${spdx}`),
        );
      }
      // One JSON text, parsed when the chunk loads: quicker to read than the same object as code.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(list))});\n`;
    },
  };
}
