// The npm packages that end up in the interface: the production dependencies of ui/package.json
// and everything they pull in, found the way Node resolves them in ui/node_modules.
import { existsSync, readdirSync, readFileSync, realpathSync } from "node:fs";
import { dirname, join } from "node:path";

export type PackageLicence = {
  name: string;
  version: string;
  /** The licence the package declares ("MIT", "(MIT OR Apache-2.0)"), or null when it names none. */
  licence: string | null;
  /** The package's own licence and notice files, joined; null when it ships none. */
  text: string | null;
};

type Manifest = {
  name?: string;
  version?: string;
  license?: unknown;
  licenses?: unknown;
  dependencies?: Record<string, string>;
  optionalDependencies?: Record<string, string>;
  peerDependencies?: Record<string, string>;
  peerDependenciesMeta?: Record<string, { optional?: boolean }>;
};

/** The declared licence: the SPDX text of `license`, or the old `{type}` and `licenses: [...]` forms. */
export function declaredLicence(manifest: { license?: unknown; licenses?: unknown }): string | null {
  const one = (value: unknown): string | null => {
    if (typeof value === "string" && value.trim() !== "") return value.trim();
    if (value && typeof value === "object" && typeof (value as { type?: unknown }).type === "string")
      return ((value as { type: string }).type || "").trim() || null;
    return null;
  };
  const direct = one(manifest.license);
  if (direct) return direct;
  if (Array.isArray(manifest.licenses)) {
    const names = manifest.licenses.map(one).filter((name): name is string => name !== null);
    if (names.length === 1) return names[0]!;
    if (names.length > 1) return `(${names.join(" OR ")})`;
  }
  return null;
}

/** LICENSE, LICENCE, COPYING and NOTICE files in any spelling and with any suffix
 * ("LICENSE.md", "LICENSE-MIT", "license.txt"); licences before notices, then by name. */
export function licenceFileNames(names: string[]): string[] {
  const rank = (name: string): number => {
    const match = /^(licen[cs]e|copying|notice)(?:[-._].*)?$/i.exec(name);
    if (!match) return -1;
    return /^notice$/i.test(match[1]!) ? 1 : 0;
  };
  return names.filter((name) => rank(name) >= 0).sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0));
}

/** One text for comparing and showing: line ends made "\n", trailing blanks and blank edges gone. */
export function normaliseText(text: string): string {
  return text
    .replace(/^\uFEFF/, "")
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => line.trimEnd())
    .join("\n")
    .trim();
}

function readManifest(dir: string): Manifest {
  return JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as Manifest;
}

/** Node's lookup: `name` under node_modules of `from` and of each folder above it, up to `root`. */
function resolvePackage(name: string, from: string, root: string): string | null {
  for (let dir = from; ; dir = dirname(dir)) {
    const candidate = join(dir, "node_modules", name);
    if (existsSync(join(candidate, "package.json"))) return candidate;
    if (dir === root || dirname(dir) === dir) return null;
  }
}

function readLicenceFiles(dir: string): string | null {
  const files = licenceFileNames(
    readdirSync(dir, { withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => e.name),
  );
  const texts = files.map((file) => normaliseText(readFileSync(join(dir, file), "utf8"))).filter((t) => t !== "");
  return texts.length > 0 ? texts.join("\n\n") : null;
}

/** Every package the interface's production dependencies reach: regular and installed optional
 * dependencies and required peers (optional peers such as type packages are not part of the
 * bundle). A required dependency that is not installed is an error: node_modules is incomplete.
 * Sorted by name, then version. */
export function bundlePackages(uiDir: string): PackageLicence[] {
  const root = realpathSync(uiDir);
  const rootManifest = readManifest(root);
  const seen = new Map<string, PackageLicence>();
  const queue: { name: string; from: string; optional: boolean; wantedBy: string }[] = [];
  const enqueue = (manifest: Manifest, from: string, wantedBy: string) => {
    for (const name of Object.keys(manifest.dependencies ?? {})) queue.push({ name, from, optional: false, wantedBy });
    for (const name of Object.keys(manifest.optionalDependencies ?? {}))
      queue.push({ name, from, optional: true, wantedBy });
    for (const name of Object.keys(manifest.peerDependencies ?? {})) {
      if (manifest.peerDependenciesMeta?.[name]?.optional) continue;
      queue.push({ name, from, optional: false, wantedBy });
    }
  };
  enqueue(
    { dependencies: rootManifest.dependencies, optionalDependencies: rootManifest.optionalDependencies },
    root,
    "ui",
  );
  while (queue.length > 0) {
    const { name, from, optional, wantedBy } = queue.shift()!;
    const found = resolvePackage(name, from, root);
    if (!found) {
      if (optional) continue;
      throw new Error(`${wantedBy} needs ${name}, which is not installed in ${join(root, "node_modules")}`);
    }
    const dir = realpathSync(found);
    if (seen.has(dir)) continue;
    const manifest = readManifest(dir);
    seen.set(dir, {
      name: manifest.name ?? name,
      version: manifest.version ?? "",
      licence: declaredLicence(manifest),
      text: readLicenceFiles(dir),
    });
    enqueue(manifest, dir, name);
  }
  return [...seen.values()].sort((a, b) =>
    a.name !== b.name ? (a.name < b.name ? -1 : 1) : a.version < b.version ? -1 : a.version > b.version ? 1 : 0,
  );
}
