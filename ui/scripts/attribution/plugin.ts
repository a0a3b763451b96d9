// Vite plugin: the module "virtual:attribution-list", the licence list of the npm packages in the
// bundle and of the libraries the native program links, made when the interface is built. Only the
// attribution screen imports it, so it lands in that screen's lazily loaded chunk.
//
// The program is named by QUORVEL_LINKED_PROGRAM (the CMake build passes a program linked exactly
// like the real one) and its Ninja build folder by QUORVEL_BUILD_DIR; without them the list holds
// the npm packages alone and the build says so.
import { relative, resolve } from "node:path";
import type { Plugin } from "vite";

import { compiledInPackages, type CompiledInPackage } from "./compiled-in.ts";
import { attributionList, type AttributionEntry } from "./entries.ts";
import { linkedLibraries, realSystem } from "./native.ts";
import { bundlePackages } from "./npm.ts";

const MODULE_ID = "virtual:attribution-list";
const RESOLVED_ID = `\0${MODULE_ID}`;

export function attribution(options: {
  uiDir: string;
  program?: string | undefined;
  buildDir?: string | undefined;
}): Plugin {
  let list: AttributionEntry[] | undefined;
  return {
    name: "quorvel-attribution",
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      if (!list) {
        const program = options.program || undefined;
        if (!program) this.warn("QUORVEL_LINKED_PROGRAM is not set: the attribution list names no native libraries");
        let compiledIn: CompiledInPackage[] = [];
        if (program && options.buildDir) {
          const buildDir = resolve(options.buildDir);
          const found = compiledInPackages(buildDir, relative(buildDir, resolve(program)), [
            resolve(options.uiDir, ".."),
            buildDir,
          ]);
          if (found) compiledIn = found;
          else this.warn(`${buildDir} is not a Ninja build: headers compiled into the program are not listed`);
        }
        list = attributionList(
          bundlePackages(options.uiDir),
          program ? linkedLibraries(program) : [],
          compiledIn,
          (spdx) => realSystem.readFile(`/usr/share/common-licenses/${spdx}`),
        );
      }
      // One JSON text, parsed when the chunk loads: quicker to read than the same object as code.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(list))});\n`;
    },
  };
}
