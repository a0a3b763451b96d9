// The attribution list's generator: reading the tools' output, walking node_modules, grouping.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

import { linkInputs, ninjaWords, parseDepsLog, parseNinjaBuild } from "./compiled-in.ts";
import { nativeEntries, npmEntries } from "./entries.ts";
import {
  linkedLibraries,
  type NativeLibrary,
  parseDpkgSearch,
  parseLdd,
  parseNeeded,
  pathSpellings,
  type System,
} from "./native.ts";
import { bundlePackages, declaredLicence, licenceFileNames } from "./npm.ts";

describe("tool output", () => {
  it("takes the NEEDED names of readelf -d in order and nothing else", () => {
    const out = [
      "Dynamic section at offset 0x1 contains 3 entries:",
      "  Tag        Type                         Name/Value",
      " 0x0000000000000001 (NEEDED)             Shared library: [libsqlite3.so.0]",
      " 0x000000000000000e (SONAME)             Library soname: [libself.so.1]",
      " 0x0000000000000001 (NEEDED)             Shared library: [libstdc++.so.6]",
      " 0x000000000000001d (RUNPATH)            Library runpath: [/opt/lib]",
    ].join("\n");
    expect(parseNeeded(out)).toEqual(["libsqlite3.so.0", "libstdc++.so.6"]);
  });

  it("maps ldd's names to paths, with not-found ones as null and the vDSO and loader left out", () => {
    const out = [
      "\tlinux-vdso.so.1 (0x00007ffd3c9f0000)",
      "\tlibz.so.1 => /lib/x86_64-linux-gnu/libz.so.1 (0x00007f0000000000)",
      "\tlibgone.so.2 => not found",
      "\t/lib64/ld-linux-x86-64.so.2 (0x00007f0000001000)",
    ].join("\n");
    expect([...parseLdd(out)]).toEqual([
      ["libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1"],
      ["libgone.so.2", null],
    ]);
  });

  it.each([
    ["one package", "zlib1g:amd64: /usr/lib/x86_64-linux-gnu/libz.so.1", ["zlib1g"]],
    ["no architecture", "libfoo: /usr/lib/x86_64-linux-gnu/libz.so.1", ["libfoo"]],
    ["several packages", "libc6:amd64, libc6:i386: /usr/lib/x86_64-linux-gnu/libz.so.1", ["libc6"]],
    [
      "a diversion and another path",
      [
        "diversion by foo from: /usr/lib/x86_64-linux-gnu/libz.so.1",
        "other:amd64: /usr/lib/x86_64-linux-gnu/libz.so.1.2.13",
        "zlib1g:amd64: /usr/lib/x86_64-linux-gnu/libz.so.1",
      ].join("\n"),
      ["zlib1g"],
    ],
    ["nothing", "dpkg-query: no path found matching pattern", []],
  ])("dpkg -S: %s", (_, out, expected) => {
    expect(parseDpkgSearch(out, "/usr/lib/x86_64-linux-gnu/libz.so.1")).toEqual(expected);
  });

  it("tries the path with and without /usr, and the link target likewise", () => {
    expect(pathSpellings("/lib/x/libz.so.1", "/usr/lib/x/libz.so.1.2.13")).toEqual([
      "/lib/x/libz.so.1",
      "/usr/lib/x/libz.so.1",
      "/usr/lib/x/libz.so.1.2.13",
      "/lib/x/libz.so.1.2.13",
    ]);
    expect(pathSpellings("/usr/lib/x/liba.so", null)).toEqual(["/usr/lib/x/liba.so", "/lib/x/liba.so"]);
  });
});

describe("linked libraries", () => {
  /** A machine where only /usr/lib spellings are known to dpkg and liblost's copyright is gone. */
  const system: System = {
    run: (command, args) => {
      const last = args[args.length - 1]!;
      if (command === "readelf")
        return {
          status: 0,
          stdout: ["a", "b", "lost", "local", "gone"]
            .map((n) => ` 0x1 (NEEDED)  Shared library: [lib${n}.so.1]`)
            .join("\n"),
        };
      if (command === "ldd")
        return {
          status: 0,
          stdout: [
            "\tliba.so.1 => /lib/x/liba.so.1 (0x1)",
            "\tlibb.so.1 => /lib/x/libb.so.1 (0x1)",
            "\tliblost.so.1 => /lib/x/liblost.so.1 (0x1)",
            "\tliblocal.so.1 => /usr/local/lib/liblocal.so.1 (0x1)",
            "\tlibgone.so.1 => not found",
          ].join("\n"),
        };
      if (command === "dpkg") {
        const owner = {
          "/usr/lib/x/liba.so.1": "pkg-ab",
          "/usr/lib/x/libb.so.1": "pkg-ab",
          "/usr/lib/x/liblost.so.1": "pkg-lost",
        }[last];
        return owner ? { status: 0, stdout: `${owner}:amd64: ${last}\n` } : { status: 1, stdout: "" };
      }
      if (command === "dpkg-query") return { status: 0, stdout: `1.0-${last}\n` };
      return { status: null, stdout: "" };
    },
    readFile: (path) => (path === "/usr/share/doc/pkg-ab/copyright" ? "Copyright AB\r\nLicense: MIT\r\n" : null),
    realpath: () => null,
  };

  it("finds each library's package, version and copyright; missing pieces stay null", () => {
    const libraries = linkedLibraries("/prog", system);
    expect(libraries.map((l) => [l.soname, l.path, l.debianPackage, l.version, l.copyright !== null])).toEqual([
      ["liba.so.1", "/lib/x/liba.so.1", "pkg-ab", "1.0-pkg-ab", true],
      ["libb.so.1", "/lib/x/libb.so.1", "pkg-ab", "1.0-pkg-ab", true],
      ["liblost.so.1", "/lib/x/liblost.so.1", "pkg-lost", "1.0-pkg-lost", false],
      ["liblocal.so.1", "/usr/local/lib/liblocal.so.1", null, null, false],
      ["libgone.so.1", null, null, null, false],
    ]);
  });

  it("lists every one of them, saying what is missing instead of failing", () => {
    const entries = nativeEntries(linkedLibraries("/prog", system));
    expect(entries.map((e) => e.usedBy)).toEqual([["liblocal.so.1"], ["libgone.so.1"], ["pkg-ab"], ["pkg-lost"]]);
    const text = (name: string) => entries.find((e) => e.usedBy.includes(name))!.text;
    expect(text("pkg-ab")).toBe("Debian package pkg-ab 1.0-pkg-ab: liba.so.1, libb.so.1\n\nCopyright AB\nLicense: MIT");
    expect(text("pkg-lost")).toContain("/usr/share/doc/pkg-lost/copyright was missing");
    expect(text("liblocal.so.1")).toContain("belongs to no Debian package");
    expect(text("libgone.so.1")).toContain("did not find this library");
  });

  it("a program readelf cannot read fails the build", () => {
    expect(() => linkedLibraries("/prog", { ...system, run: () => ({ status: 1, stdout: "" }) })).toThrow(/readelf/);
  });
});

describe("npm packages", () => {
  it.each([
    [{ license: "MIT" }, "MIT"],
    [{ license: " (MIT OR Apache-2.0) " }, "(MIT OR Apache-2.0)"],
    [{ license: { type: "BSD-3-Clause" } }, "BSD-3-Clause"],
    [{ licenses: [{ type: "MIT" }, { type: "GPL-2.0" }] }, "(MIT OR GPL-2.0)"],
    [{ licenses: ["ISC"] }, "ISC"],
    [{ license: "" }, null],
    [{}, null],
  ])("declared licence of %j is %j", (manifest, expected) => {
    expect(declaredLicence(manifest)).toBe(expected);
  });

  it("picks licence files before notices and ignores look-alikes", () => {
    expect(
      licenceFileNames([
        "README.md",
        "NOTICE",
        "license.txt",
        "LICENSE-MIT",
        "LICENCE",
        "licensed.js",
        "COPYING",
        "index.js",
      ]),
    ).toEqual(["COPYING", "LICENCE", "LICENSE-MIT", "license.txt", "NOTICE"]);
  });

  let root: string | undefined;
  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = undefined;
  });
  function tree(files: Record<string, string | object>): string {
    root = mkdtempSync(join(tmpdir(), "quorvel-attribution-"));
    for (const [path, content] of Object.entries(files)) {
      mkdirSync(join(root, path, ".."), { recursive: true });
      writeFileSync(join(root, path), typeof content === "string" ? content : JSON.stringify(content));
    }
    return root;
  }

  it("walks production dependencies the way Node resolves them, nested copies included", () => {
    const dir = tree({
      "package.json": { dependencies: { app: "1", "@s/lib": "1" }, devDependencies: { devtool: "1" } },
      "node_modules/app/package.json": {
        name: "app",
        version: "1.0.0",
        license: "MIT",
        dependencies: { shared: "2" },
        optionalDependencies: { "not-installed": "1" },
        peerDependencies: { peer: "1", "@types/x": "*" },
        peerDependenciesMeta: { "@types/x": { optional: true } },
      },
      "node_modules/app/LICENSE": "app licence\r\n",
      "node_modules/app/node_modules/shared/package.json": { name: "shared", version: "2.0.0", license: "ISC" },
      "node_modules/@s/lib/package.json": { name: "@s/lib", version: "3.0.0", dependencies: { shared: "1" } },
      "node_modules/shared/package.json": { name: "shared", version: "1.0.0", license: "ISC" },
      "node_modules/shared/NOTICE": "notice",
      "node_modules/shared/LICENSE.md": "shared licence",
      "node_modules/peer/package.json": { name: "peer", version: "0.1.0", license: "Apache-2.0" },
      "node_modules/@types/x/package.json": { name: "@types/x", version: "1.0.0" },
      "node_modules/devtool/package.json": { name: "devtool", version: "1.0.0" },
    });
    const packages = bundlePackages(dir);
    expect(packages.map((p) => `${p.name}@${p.version}`)).toEqual([
      "@s/lib@3.0.0",
      "app@1.0.0",
      "peer@0.1.0",
      "shared@1.0.0",
      "shared@2.0.0",
    ]);
    expect(packages.find((p) => p.name === "app")!.text).toBe("app licence");
    expect(packages.find((p) => p.version === "1.0.0" && p.name === "shared")!.text).toBe("shared licence\n\nnotice");

    const entries = npmEntries(packages, (spdx) => (spdx === "Apache-2.0" ? "APACHE TEXT" : null));
    const peer = entries.find((e) => e.usedBy.includes("peer"))!;
    expect(peer.text).toBe(
      "peer 0.1.0 (Apache-2.0)\n\nThe package includes no licence file; it declares the licence Apache-2.0. Its text:\n\nAPACHE TEXT",
    );
    // The two copies of "shared" carry different texts: two entries, each naming it.
    expect(entries.filter((e) => e.usedBy.includes("shared"))).toHaveLength(2);
    expect(entries.find((e) => e.usedBy.includes("@s/lib"))!.text).toContain("declares no licence");
  });

  it("packages with the same text share one entry, a name appearing once", () => {
    const same = { licence: "MIT", text: "MIT text" };
    const entries = npmEntries([
      { name: "a", version: "1.0.0", ...same },
      { name: "b", version: "2.0.0", ...same },
      { name: "a", version: "1.1.0", ...same },
    ]);
    expect(entries).toEqual([{ usedBy: ["a", "b"], text: "a 1.0.0 (MIT)\nb 2.0.0 (MIT)\na 1.1.0 (MIT)\n\nMIT text" }]);
  });

  it("a required dependency that is not installed is an error", () => {
    const dir = tree({
      "package.json": { dependencies: { app: "1" } },
      "node_modules/app/package.json": { name: "app", version: "1.0.0", dependencies: { missing: "1" } },
    });
    expect(() => bundlePackages(dir)).toThrow("app needs missing, which is not installed");
  });
});

describe("what is compiled in", () => {
  it("reads ninja's words, escapes and continuations, and the link's objects and archives", () => {
    expect(ninjaWords("a$ b c$:d  e$$f")).toEqual(["a b", "c:d", "e$f"]);
    const manifest = [
      "rule CXX",
      "build app/main.o: CXX_COMPILER ../app/main.cpp || gen",
      "build app/prog: LINKER app/main.o app/extra.o | lib/libcore.a /usr/lib/x/libstatic.a $",
      "    /usr/lib/x/libz.so || lib/libcore.a",
      "  LINK_FLAGS = -x",
      "build lib/libcore.a: ARCHIVER lib/CMakeFiles/core.dir/a$ b.o lib/CMakeFiles/core.dir/c.o",
      "build tests/t: LINKER tests/t.o | lib/libcore.a",
    ].join("\n");
    expect(linkInputs(parseNinjaBuild(manifest), "app/prog")).toEqual({
      objects: ["app/main.o", "app/extra.o", "lib/CMakeFiles/core.dir/a b.o", "lib/CMakeFiles/core.dir/c.o"],
      archives: ["/usr/lib/x/libstatic.a"],
    });
    expect(() => linkInputs(parseNinjaBuild(manifest), "app/other")).toThrow("no edge for app/other");
  });

  /** A deps log as ninja 1.11 writes it: path records (padded, with the id's complement) and deps
   * records (output id, 64-bit mtime, input ids). */
  function depsLog(records: ({ path: string } | { output: number; inputs: number[] })[]): Buffer {
    const parts: Buffer[] = [Buffer.from("# ninjadeps\n", "latin1"), Buffer.from([4, 0, 0, 0])];
    let id = 0;
    for (const record of records) {
      if ("path" in record) {
        const name = Buffer.from(record.path);
        const padded = Buffer.concat([name, Buffer.alloc((4 - (name.length % 4)) % 4)]);
        const head = Buffer.alloc(4);
        head.writeUInt32LE(padded.length + 4);
        const sum = Buffer.alloc(4);
        sum.writeUInt32LE(~id >>> 0);
        id += 1;
        parts.push(head, padded, sum);
      } else {
        const body = Buffer.alloc(12 + 4 * record.inputs.length);
        body.writeInt32LE(record.output, 0);
        body.writeUInt32LE(123, 4);
        record.inputs.forEach((input, i) => body.writeInt32LE(input, 12 + 4 * i));
        const head = Buffer.alloc(4);
        head.writeUInt32LE((body.length | 0x80000000) >>> 0);
        parts.push(head, body);
      }
    }
    return Buffer.concat(parts);
  }

  it("reads ninja's deps log, the later record of an output winning and a cut tail ignored", () => {
    const log = depsLog([
      { path: "app/main.o" },
      { path: "/usr/include/nlohmann/json.hpp" },
      { path: "../core/result.h" },
      { output: 0, inputs: [2] },
      { output: 0, inputs: [1, 2] },
      { path: "lib/c.o" },
    ]);
    expect([...parseDepsLog(log)]).toEqual([["app/main.o", ["/usr/include/nlohmann/json.hpp", "../core/result.h"]]]);
    const cut = Buffer.concat([log, depsLog([{ output: 3, inputs: [1] }]).subarray(16, 24)]);
    expect([...parseDepsLog(cut)]).toEqual([...parseDepsLog(log)]);
    expect(() => parseDepsLog(Buffer.from("# ninjadeps\n\x03\0\0\0", "latin1"))).toThrow("version 3");
    expect(() => parseDepsLog(Buffer.from("something else"))).toThrow("not a ninja deps log");
  });

  it("a package already shown through a linked library, or with the same text, adds no entry", () => {
    const linked: NativeLibrary[] = [
      { soname: "liba.so.1", path: "/l/liba.so.1", debianPackage: "liba1", version: "1", copyright: "A text" },
    ];
    const compiled = (debianPackage: string, copyright: string | null) => ({
      debianPackage,
      version: "2",
      copyright,
      how: "headers compiled into the program",
    });
    const entries = nativeEntries(linked, [
      compiled("liba1", "A text"),
      compiled("liba-dev", "A text\n"),
      compiled("json-dev", "JSON text"),
      compiled("nodoc-dev", null),
    ]);
    expect(entries.map((e) => e.usedBy)).toEqual([["liba1"], ["json-dev"], ["nodoc-dev"]]);
    expect(entries[1]!.text).toBe("Debian package json-dev 2: headers compiled into the program\n\nJSON text");
    expect(entries[2]!.text).toContain("copyright was missing");
  });
});
