// The attribution screen against the real program in serve mode: reached from the preference
// screen, loaded only then, and listing every package the program is built from. The expected
// packages are worked out here on their own: the interface's from package-lock.json, the linked
// native ones from the NEEDED entries of the program under test and dpkg's file lists.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchBrowser, type Browser } from "./support/browser";
import { DIST_DIR, SCREENSHOT_DIR } from "./support/harness";
import { programPath } from "./support/program";
import { startSession, watchPageFaults, type Session } from "./support/session";

const ui = resolve(import.meta.dirname, "..");

type LockEntry = { version?: string; name?: string; dev?: boolean; devOptional?: boolean; optional?: boolean };

/** Every package the lock installs for production use: name -> versions. */
function lockedProductionPackages(): Map<string, Set<string>> {
  const lock = JSON.parse(readFileSync(resolve(ui, "package-lock.json"), "utf8")) as {
    packages: Record<string, LockEntry>;
  };
  const packages = new Map<string, Set<string>>();
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (path === "" || entry.dev || entry.devOptional) continue;
    if (entry.optional && !existsSync(resolve(ui, path))) continue;
    const name = entry.name ?? path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
    const versions = packages.get(name) ?? new Set<string>();
    versions.add(entry.version ?? "");
    packages.set(name, versions);
  }
  return packages;
}

const run = (command: string, args: string[]) =>
  execFileSync(command, args, { encoding: "utf8", env: { ...process.env, LC_ALL: "C" } });

/** The Debian packages holding the libraries the program names as NEEDED: each name is looked up
 * in dpkg's lists as a file of that name in the machine's library folder. */
function linkedDebianPackages(): Map<string, string> {
  const needed = [...run("readelf", ["-d", "-W", programPath()]).matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]!);
  expect(needed.length).toBeGreaterThan(3);
  const multiarch = run("gcc", ["-print-multiarch"]).trim();
  // One dpkg call for all names; it exits 1 when any name has no owner, which the check below names.
  const search = spawnSync("dpkg", ["-S", ...needed.map((soname) => `*/${soname}`)], {
    encoding: "utf8",
    env: { ...process.env, LC_ALL: "C" },
  });
  const lines = search.stdout.split("\n");
  const packages = new Map<string, string>();
  for (const soname of needed) {
    const owners = lines
      .filter((line) => line.endsWith(`/${multiarch}/${soname}`))
      .map((line) => line.slice(0, line.indexOf(":")));
    expect(owners, soname).not.toEqual([]);
    packages.set(owners[0]!, soname);
  }
  return packages;
}

let browser: Browser;
let session: Session;
let page: Page;
let faults: string[];
const listRequests: string[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
  session = await startSession(DIST_DIR);
  page = await browser.context.newPage();
  faults = watchPageFaults(page);
  page.on("request", (request) => {
    if (/\/assets\/attribution-[^/]*\.js$/.test(new URL(request.url()).pathname)) listRequests.push(request.url());
  });
});
afterAll(async () => {
  await page?.close();
  await session?.stop();
  await browser?.close();
});

const names = () => page.getByTestId("attribution-name").allInnerTexts();
const entry = (index: number) => page.getByTestId("attribution-entry").nth(index);

describe("the attribution screen", () => {
  it("opens from the foot of the preference screen, its list loaded only then", async () => {
    await page.goto(session.url("/preference"));
    const link = page.getByRole("link", { name: "Open Source Attribution" });
    await link.waitFor();
    expect(listRequests).toEqual([]);
    await link.click();
    await page.waitForURL((url) => url.pathname === "/attribution");
    await expect.poll(() => page.getByRole("heading", { name: "Open Source Attribution" }).count()).toBe(1);
    await expect.poll(() => page.getByTestId("attribution-entry").count()).toBeGreaterThan(0);
    expect(listRequests).toHaveLength(1);
    await page.screenshot({ path: resolve(SCREENSHOT_DIR, "attribution-list.png") });
  });

  it("lists every npm package of the bundle and every Debian package the program links or compiles in", async () => {
    const npm = lockedProductionPackages();
    const debian = linkedDebianPackages();
    const shown = await names();
    const expected = new Set([...npm.keys(), ...debian.keys()]);
    expect([...expected].filter((name) => !shown.includes(name))).toEqual([]);
    // The rest are packages of headers compiled into the program: the JSON library's among them
    // (the sources include it), each an installed Debian package that brings C or C++ headers.
    const compiledIn = [...new Set(shown)].filter((name) => !expected.has(name));
    expect(compiledIn).toContain("nlohmann-json3-dev");
    for (const name of compiledIn)
      expect(run("dpkg", ["-L", name]).split("\n"), name).toContainEqual(
        expect.stringMatching(/^\/usr\/(include|lib\/gcc)\//),
      );
    // Sorted as the screen sorts its keys; a name shows again only for another licence text.
    const keys = shown.map((name, i) => (shown.indexOf(name) === i ? name : `${name}_____`));
    expect(keys).toEqual([...keys].sort((a, b) => a.localeCompare(b)));
    for (const name of new Set(shown.filter((name, i) => shown.indexOf(name) !== i)))
      expect(npm.get(name)?.size ?? 0, name).toBeGreaterThan(1);
  });

  it("entries start closed, open independently, and show each package's version and licence", async () => {
    expect(await page.getByTestId("attribution-text").count()).toBe(0);
    const shown = await names();
    const react = shown.indexOf("react");
    const sqlite = shown.indexOf("libsqlite3-0");
    expect(react).toBeGreaterThanOrEqual(0);
    expect(sqlite).toBeGreaterThanOrEqual(0);

    await entry(react).getByRole("button").click();
    await entry(sqlite).getByRole("button").click();
    await expect.poll(() => page.getByTestId("attribution-text").count()).toBe(2);
    const reactVersion = [...lockedProductionPackages().get("react")!][0]!;
    const reactText = await entry(react).getByTestId("attribution-text").innerText();
    expect(reactText).toContain(`react ${reactVersion} (MIT)`);
    expect(reactText).toContain("Permission is hereby granted");
    const sqliteVersion = run("dpkg-query", ["-W", "-f=${Version}", "libsqlite3-0"]).trim();
    const sqliteText = await entry(sqlite).getByTestId("attribution-text").innerText();
    expect(sqliteText).toContain(`Debian package libsqlite3-0 ${sqliteVersion}: libsqlite3.so.0`);
    expect(sqliteText).toContain(readFileSync("/usr/share/doc/libsqlite3-0/copyright", "utf8").split("\n")[0]!.trim());

    await entry(sqlite).scrollIntoViewIfNeeded();
    await page.screenshot({ path: resolve(SCREENSHOT_DIR, "attribution-open.png") });
    await entry(react).getByRole("button").click();
    await expect.poll(() => page.getByTestId("attribution-text").count()).toBe(1);
    expect(await entry(sqlite).getByTestId("attribution-text").count()).toBe(1);
    expect(faults).toEqual([]);
  });
});
