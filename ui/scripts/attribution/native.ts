// The Debian libraries the native program links: its NEEDED entries (readelf), where the loader
// finds each (ldd), the package that owns that file (dpkg -S) and the package's copyright file.
import { spawnSync } from "node:child_process";
import { readFileSync, realpathSync } from "node:fs";

export type NativeLibrary = {
  /** The NEEDED name, "libsqlite3.so.0". */
  soname: string;
  /** The file the loader picks, or null when ldd finds none. */
  path: string | null;
  /** The Debian package owning that file, or null when no package does. */
  debianPackage: string | null;
  version: string | null;
  /** /usr/share/doc/<package>/copyright, or null when it is missing. */
  copyright: string | null;
};

/** What the collector asks of the machine; the tests hand in canned answers. */
export type System = {
  run: (command: string, args: string[]) => { status: number | null; stdout: string };
  readFile: (path: string) => string | null;
  realpath: (path: string) => string | null;
};

export const realSystem: System = {
  run: (command, args) => {
    const result = spawnSync(command, args, {
      encoding: "utf8",
      env: { ...process.env, LC_ALL: "C" },
      maxBuffer: 64 * 1024 * 1024,
    });
    return { status: result.error ? null : result.status, stdout: result.stdout ?? "" };
  },
  readFile: (path) => {
    try {
      return readFileSync(path, "utf8");
    } catch {
      return null;
    }
  },
  realpath: (path) => {
    try {
      return realpathSync(path);
    } catch {
      return null;
    }
  },
};

/** The NEEDED names of `readelf -d`, in their order. */
export function parseNeeded(readelfOutput: string): string[] {
  const names: string[] = [];
  for (const match of readelfOutput.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]\n]+)\]/g)) names.push(match[1]!);
  return names;
}

/** `ldd` lines "\tname => /path (0x...)": name -> path, null for "not found". Lines without "=>"
 * (the vDSO, the loader itself) are left out. */
export function parseLdd(lddOutput: string): Map<string, string | null> {
  const paths = new Map<string, string | null>();
  for (const line of lddOutput.split("\n")) {
    const match = /^\s*(\S+)\s+=>\s+(.*?)\s*$/.exec(line);
    if (!match) continue;
    const target = match[2]!;
    if (target === "not found") {
      paths.set(match[1]!, null);
      continue;
    }
    const path = /^(\/\S*)(?:\s+\(0x[0-9a-f]+\))?$/.exec(target);
    if (path) paths.set(match[1]!, path[1]!);
  }
  return paths;
}

/** The packages `dpkg -S <path>` names for exactly that path: "libc6:amd64: /lib/.../libc.so.6"
 * or "a:amd64, b:amd64: /path"; diversion lines are skipped, the architecture is dropped. */
export function parseDpkgSearch(output: string, path: string): string[] {
  const packages: string[] = [];
  for (const line of output.split("\n")) {
    if (line.startsWith("diversion ")) continue;
    const separator = line.lastIndexOf(": ");
    if (separator < 0 || line.slice(separator + 2) !== path) continue;
    for (const name of line.slice(0, separator).split(",")) {
      const bare = name.trim().replace(/:[a-z0-9-]+$/, "");
      if (bare !== "" && !packages.includes(bare)) packages.push(bare);
    }
  }
  return packages;
}

/** The spellings of one file that dpkg may have recorded: with merged /usr the loader reports
 * "/lib/x/libz.so.1" for a file the package lists as "/usr/lib/x/libz.so.1", or the other way. */
export function pathSpellings(path: string, realpath: string | null): string[] {
  const spellings: string[] = [];
  const add = (candidate: string) => {
    if (!spellings.includes(candidate)) spellings.push(candidate);
  };
  for (const base of realpath && realpath !== path ? [path, realpath] : [path]) {
    add(base);
    if (base.startsWith("/usr/")) add(base.slice(4));
    else add(`/usr${base}`);
  }
  return spellings;
}

function owningPackage(system: System, path: string): string | null {
  for (const spelling of pathSpellings(path, system.realpath(path))) {
    const answer = system.run("dpkg", ["-S", spelling]);
    if (answer.status !== 0) continue;
    const packages = parseDpkgSearch(answer.stdout, spelling);
    if (packages.length > 0) return packages[0]!;
  }
  return null;
}

/** The libraries `program` links, each with its package and copyright where the machine has them.
 * A missing tool or file leaves the fields null rather than failing: the list then says so. */
export function linkedLibraries(program: string, system: System = realSystem): NativeLibrary[] {
  const readelf = system.run("readelf", ["-d", "-W", program]);
  if (readelf.status !== 0) throw new Error(`readelf -d ${program} failed`);
  const needed = parseNeeded(readelf.stdout);
  const ldd = system.run("ldd", [program]);
  const paths = ldd.status === 0 ? parseLdd(ldd.stdout) : new Map<string, string | null>();
  return needed.map((soname) => {
    const path = paths.get(soname) ?? null;
    const debianPackage = path ? owningPackage(system, path) : null;
    let version: string | null = null;
    let copyright: string | null = null;
    if (debianPackage) {
      const query = system.run("dpkg-query", ["-W", "-f=${Version}\\n", debianPackage]);
      const first = query.status === 0 ? (query.stdout.split("\n")[0] ?? "").trim() : "";
      version = first !== "" ? first : null;
      copyright = system.readFile(`/usr/share/doc/${debianPackage}/copyright`);
    }
    return { soname, path, debianPackage, version, copyright };
  });
}
