// The attribution list the screen embeds: one entry per distinct licence text, naming the packages
// that carry exactly that text. Every text is taken from the packages themselves; where a package
// brings none, the entry says so instead of leaving it out.
import type { CompiledInPackage } from "./compiled-in.ts";
import type { NativeLibrary } from "./native.ts";
import { normaliseText, type PackageLicence } from "./npm.ts";

export type AttributionEntry = { text: string; usedBy: string[] };

type Carrier = { name: string; line: string; body: string };

/** Packages with the same body share one entry; its text starts with one line per package. */
function group(carriers: Carrier[]): AttributionEntry[] {
  const byBody = new Map<string, { lines: string[]; usedBy: string[] }>();
  for (const carrier of carriers) {
    let entry = byBody.get(carrier.body);
    if (!entry) {
      entry = { lines: [], usedBy: [] };
      byBody.set(carrier.body, entry);
    }
    if (!entry.lines.includes(carrier.line)) entry.lines.push(carrier.line);
    if (!entry.usedBy.includes(carrier.name)) entry.usedBy.push(carrier.name);
  }
  return [...byBody].map(([body, { lines, usedBy }]) => ({ text: `${lines.join("\n")}\n\n${body}`, usedBy }));
}

/** The text of a licence by its SPDX name, where the build machine has it (Debian keeps the
 * common ones in /usr/share/common-licenses), else null. */
export type LicenceTexts = (spdx: string) => string | null;

export function npmEntries(packages: PackageLicence[], licenceTexts: LicenceTexts = () => null): AttributionEntry[] {
  const missingFile = (licence: string | null): string => {
    if (!licence) return "The package includes no licence file and declares no licence.";
    const known = /^[A-Za-z0-9.+-]+$/.test(licence) ? licenceTexts(licence) : null;
    const said = `The package includes no licence file; it declares the licence ${licence}.`;
    return known ? `${said} Its text:\n\n${normaliseText(known)}` : said;
  };
  return group(
    packages.map((pkg) => ({
      name: pkg.name,
      line: `${pkg.name} ${pkg.version}${pkg.licence ? ` (${pkg.licence})` : ""}`,
      body: pkg.text ?? missingFile(pkg.licence),
    })),
  );
}

/** One carrier per Debian package (a package may hold several of the linked libraries); a
 * library that no package owns, or that the loader did not find, is named by its file. */
export function nativeEntries(libraries: NativeLibrary[], compiledIn: CompiledInPackage[] = []): AttributionEntry[] {
  const byPackage = new Map<string, NativeLibrary[]>();
  const carriers: Carrier[] = [];
  for (const library of libraries) {
    if (library.debianPackage) {
      const list = byPackage.get(library.debianPackage) ?? [];
      list.push(library);
      byPackage.set(library.debianPackage, list);
    } else if (library.path) {
      carriers.push({
        name: library.soname,
        line: `${library.soname} (${library.path})`,
        body: "This library belongs to no Debian package on the machine that built the program; its licence is not known here.",
      });
    } else {
      carriers.push({
        name: library.soname,
        line: library.soname,
        body: "The loader did not find this library on the machine that built the program; its licence is not known here.",
      });
    }
  }
  for (const [name, list] of byPackage) {
    const first = list[0]!;
    const copyright = first.copyright === null ? "" : normaliseText(first.copyright);
    carriers.push({
      name,
      line: `Debian package ${name}${first.version ? ` ${first.version}` : ""}: ${list.map((l) => l.soname).join(", ")}`,
      body:
        copyright !== ""
          ? copyright
          : `/usr/share/doc/${name}/copyright was missing or empty on the machine that built the program.`,
    });
  }
  // Headers and archives whose package's text is already there (a -dev package beside its
  // library, the compiler's own headers) add nothing but a name.
  const shown = new Set(carriers.map((c) => c.body));
  for (const pkg of compiledIn) {
    if (byPackage.has(pkg.debianPackage)) continue;
    const copyright = pkg.copyright === null ? "" : normaliseText(pkg.copyright);
    if (copyright !== "" && shown.has(copyright)) continue;
    carriers.push({
      name: pkg.debianPackage,
      line: `Debian package ${pkg.debianPackage}${pkg.version ? ` ${pkg.version}` : ""}: ${pkg.how}`,
      body:
        copyright !== ""
          ? copyright
          : `/usr/share/doc/${pkg.debianPackage}/copyright was missing or empty on the machine that built the program.`,
    });
  }
  return group(carriers);
}

export function attributionList(
  packages: PackageLicence[],
  libraries: NativeLibrary[],
  compiledIn: CompiledInPackage[],
  licenceTexts: LicenceTexts = () => null,
): AttributionEntry[] {
  return [...npmEntries(packages, licenceTexts), ...nativeEntries(libraries, compiledIn)];
}
