// The Debian packages compiled into the program rather than linked: header-only libraries (JSON,
// parsers, Asio) and system static archives. Ninja knows both: build.ninja names the objects and
// archives of the program's link, and its deps log the headers each object was compiled from.
// The log is read from a copy, as the build that runs this generator is still writing to it.
import { readFileSync } from "node:fs";
import { isAbsolute, join } from "node:path";

import { parseDpkgSearch, realSystem, type System } from "./native.ts";

/** Splits one ninja statement (continuations already joined) into its words, undoing "$ ", "$:"
 * and "$$"; a word is cut at an unescaped blank. */
export function ninjaWords(statement: string): string[] {
  const words: string[] = [];
  let word = "";
  for (let i = 0; i < statement.length; i += 1) {
    const c = statement[i]!;
    if (c === "$" && i + 1 < statement.length) {
      word += statement[i + 1]!;
      i += 1;
    } else if (c === " ") {
      if (word !== "") words.push(word);
      word = "";
    } else word += c;
  }
  if (word !== "") words.push(word);
  return words;
}

type BuildEdge = { explicit: string[]; implicit: string[] };

/** The build edges of build.ninja: output -> its explicit inputs and the implicit ones after "|". */
export function parseNinjaBuild(text: string): Map<string, BuildEdge> {
  const edges = new Map<string, BuildEdge>();
  for (const statement of text.replace(/\$\n\s*/g, "").split("\n")) {
    if (!statement.startsWith("build ")) continue;
    const words = ninjaWords(statement.slice(6));
    const colon = words.findIndex((w) => w.endsWith(":"));
    if (colon < 0 || colon + 1 >= words.length) continue;
    const outputs = words.slice(0, colon + 1).map((w, i) => (i === colon ? w.slice(0, -1) : w));
    const inputs = words.slice(colon + 2); // after the rule name
    const bar = inputs.indexOf("|");
    const order = inputs.indexOf("||");
    const end = order < 0 ? inputs.length : order;
    const edge = {
      explicit: inputs.slice(0, bar >= 0 && bar < end ? bar : end),
      implicit: bar >= 0 && bar < end ? inputs.slice(bar + 1, end) : [],
    };
    for (const output of outputs) if (output !== "|" && output !== "") edges.set(output, edge);
  }
  return edges;
}

/** The objects a link puts into `target` (its own and those of the project's archives it links)
 * and the absolute archives it takes from the system. */
export function linkInputs(edges: Map<string, BuildEdge>, target: string): { objects: string[]; archives: string[] } {
  const link = edges.get(target);
  if (!link) throw new Error(`build.ninja has no edge for ${target}`);
  const objects = new Set<string>();
  const archives = new Set<string>();
  for (const input of [...link.explicit, ...link.implicit]) {
    if (input.endsWith(".o")) objects.add(input);
    else if (input.endsWith(".a")) {
      const archive = edges.get(input);
      if (archive) for (const object of archive.explicit) objects.add(object);
      else if (isAbsolute(input)) archives.add(input);
    }
  }
  return { objects: [...objects], archives: [...archives] };
}

/** Ninja's deps log (format version 4): output path -> the inputs its compiler reported. A record
 * cut short at the end (the log is being appended to) ends the reading. */
export function parseDepsLog(log: Buffer): Map<string, string[]> {
  const magic = "# ninjadeps\n";
  if (log.length < 16 || log.toString("latin1", 0, 12) !== magic) throw new Error("not a ninja deps log");
  const version = log.readInt32LE(12);
  if (version !== 4) throw new Error(`ninja deps log version ${version} is not read here`);
  const paths: string[] = [];
  const deps = new Map<string, string[]>();
  for (let at = 16; at + 4 <= log.length;) {
    const header = log.readUInt32LE(at);
    const size = header & 0x7fffffff;
    if (at + 4 + size > log.length || size % 4 !== 0) break;
    const body = log.subarray(at + 4, at + 4 + size);
    at += 4 + size;
    if (header & 0x80000000) {
      if (size < 12) break;
      const output = paths[body.readInt32LE(0)];
      const inputs: string[] = [];
      for (let i = 12; i + 4 <= size; i += 4) {
        const input = paths[body.readInt32LE(i)];
        if (input !== undefined) inputs.push(input);
      }
      if (output !== undefined) deps.set(output, inputs);
    } else {
      if (size < 4) break;
      let end = size - 4;
      while (end > 0 && body[end - 1] === 0) end -= 1;
      paths.push(body.toString("utf8", 0, end));
    }
  }
  return deps;
}

export type CompiledInPackage = {
  debianPackage: string;
  version: string | null;
  copyright: string | null;
  how: string;
};

/** The Debian packages whose headers the program's objects include, or whose static archives it
 * links; null when the build is not a Ninja build (nothing to read it from). */
export function compiledInPackages(
  buildDir: string,
  target: string,
  ownDirs: string[],
  system: System = realSystem,
): CompiledInPackage[] | null {
  const manifest = system.readFile(join(buildDir, "build.ninja"));
  if (manifest === null) return null;
  const { objects, archives } = linkInputs(parseNinjaBuild(manifest), target);
  let log: Buffer;
  try {
    log = readFileSync(join(buildDir, ".ninja_deps"));
  } catch {
    return null;
  }
  const deps = parseDepsLog(log);
  const headers = new Set<string>();
  for (const object of objects)
    for (const input of deps.get(object) ?? [])
      if (isAbsolute(input) && !ownDirs.some((dir) => input.startsWith(`${dir}/`))) headers.add(input);

  const owners = new Map<string, string>();
  const lookUp = (paths: string[], how: string) => {
    for (let i = 0; i < paths.length; i += 500) {
      const chunk = paths.slice(i, i + 500);
      const answer = system.run("dpkg", ["-S", ...chunk]);
      for (const path of chunk) {
        const name = parseDpkgSearch(answer.stdout, path)[0];
        if (name && !owners.has(name)) owners.set(name, how);
      }
    }
  };
  lookUp(archives, "static library linked into the program");
  lookUp([...headers].sort(), "headers compiled into the program");
  return [...owners].map(([debianPackage, how]) => {
    const query = system.run("dpkg-query", ["-W", "-f=${Version}\\n", debianPackage]);
    const first = query.status === 0 ? (query.stdout.split("\n")[0] ?? "").trim() : "";
    return {
      debianPackage,
      version: first !== "" ? first : null,
      copyright: system.readFile(`/usr/share/doc/${debianPackage}/copyright`),
      how,
    };
  });
}
