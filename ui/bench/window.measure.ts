// The window as a user first meets it, side by side with serve mode in headless Chromium, on one
// library of 10,000 items (BENCH_ITEMS) with pictures, in one run:
//   - launch to first cards: from the program's spawn until the home grid's first cards have been
//     drawn (two animation frames after they were added), in the window (WebKitGTK under an Xvfb
//     of its own) and over serve mode in Chromium (a running browser opening the page the program
//     prints);
//   - one get_all_items as the interface makes it: the window's bridge (postMessage and the
//     page's JSON.parse) beside serve mode's fetch and response.json() in Chromium.
// The window's page notes its milestones (first frame, the home screen and its grid mounted, the
// page's parse of the library's answer, the frame after the cards were added, first cards, each
// get_all_items) through the test-control start script; the breakdown of the median launch is
// printed as well, with whether the first get_all_items was answered from the program's read at start.
// Run through bench/window_compare.sh (release program; QUORVEL_BINARY picks it).
import { spawn, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";

import { launchBrowser, type Browser } from "../e2e/support/browser";
import { programPath, ServeProgram } from "../e2e/support/program";
import { median, seedPicturedItems } from "./common";

const ITEMS = Number(process.env.BENCH_ITEMS ?? 10_000);
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const CALLS = 7;

const summary = (values: number[]) =>
  `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}, n=${values.length})`;

let browser: Browser;
let seeded: ServeProgram;
let master = "";
let itemFolder = "";
let xvfb: ChildProcess;
let display = "";
const homes: string[] = [];

const call = (program: ServeProgram, command: string, args: Record<string, unknown>) => program.ok(command, args);

/** A copy of the seeded profile for one program of its own (one program per profile at a time). */
function copyOfProfile(): Record<string, string> {
  const home = mkdtempSync(join(tmpdir(), "quorvel-window-bench-"));
  homes.push(home);
  cpSync(master, home, { recursive: true });
  mkdirSync(join(home, "run"), { mode: 0o700 });
  const env: Record<string, string> = {
    HOME: home,
    PATH: "/usr/bin:/bin",
    LANG: "C.UTF-8",
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_RUNTIME_DIR: join(home, "run"),
    XDG_CACHE_HOME: join(home, ".cache"),
    NO_AT_BRIDGE: "1",
  };
  // Nothing leaves the machine, the start-up update check included.
  for (const name of [
    "QUORVEL_ZINDO_API_BASE",
    "QUORVEL_ZINDO_DOWNLOAD_HOST",
    "QUORVEL_ZINDO_WEB_BASE",
    "QUORVEL_UPDATE_BASE",
  ])
    env[name] = "https://127.0.0.1:9";
  return env;
}

function startXvfb(): Promise<string> {
  return new Promise((done, fail) => {
    xvfb = spawn("/usr/bin/Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    const timer = setTimeout(() => fail(new Error("Xvfb gave no display in 20 s")), 20_000);
    (xvfb.stdio[3] as NodeJS.ReadableStream).setEncoding("utf8").on("data", (chunk: string) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        done(`:${text.trim()}`);
      }
    });
  });
}

// At document start in the window: the time of the first frame, of the first cards drawn, and of
// each get_all_items the interface makes (sent to answered and parsed), as notes to the log.
const START_SCRIPT = `(() => {
  const note = (text) => window.webkit.messageHandlers.quorvelTestNote.postMessage("bench " + text);
  const wall = () => (performance.timeOrigin + performance.now()).toFixed(1);
  note("start " + wall());
  requestAnimationFrame(() => note("first-frame " + wall()));
  document.addEventListener("DOMContentLoaded", () => note("dom-content-loaded " + wall()));
  const bridge = window.webkit.messageHandlers.quorvel;
  const post = bridge.postMessage.bind(bridge);
  try {
    bridge.postMessage = async (message) => {
      const sent = wall();
      const answer = await post(message);
      if (message.command === "get_all_items" || message.command === "get_filtered_and_sorted_item_ids")
        note("call " + message.command + " " + sent + " " + wall() + " " + (typeof answer === "string" ? answer.length : -1));
      return answer;
    };
  } catch (e) {}
  // The page's parsing of a large answer (the library), begin and end.
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text !== "string" || text.length < 1000000) return parse.call(this, text, reviver);
    note("large-parse-begin " + wall());
    const parsed = parse.call(this, text, reviver);
    note("large-parse-end " + wall());
    return parsed;
  };
  const seen = () => document.querySelector("[data-testid=item-card]");
  const drawn = () =>
    requestAnimationFrame(() => {
      note("cards-next-frame " + wall());
      requestAnimationFrame(() => note("first-cards " + wall()));
    });
  const once = new Set();
  const observer = new MutationObserver(() => {
    // The home screen mounted (its loading skeletons), and its grid drawn.
    for (const [name, selector] of [["home-skeletons", "[data-testid=item-grid-loading]"], ["grid", "[data-testid=item-grid]"]])
      if (!once.has(name) && document.querySelector(selector)) {
        once.add(name);
        note(name + " " + wall());
      }
    if (!seen()) return;
    observer.disconnect();
    note("cards-added " + wall());
    drawn();
  });
  observer.observe(document, { childList: true, subtree: true });
})();`;

// After the self-check: get_all_items through the bridge as the interface's channel does it.
const CALL_SCRIPT = `
// Not before the first cards: the launch is timed up to them.
for (let waited = 0; !document.querySelector("[data-testid=item-card]") && waited < 60000; waited += 50)
  await new Promise((r) => setTimeout(r, 50));
await new Promise((r) => setTimeout(r, 300));
const bridge = window.webkit.messageHandlers.quorvel;
const times = [];
for (let i = 0; i < ${CALLS}; i++) {
  const at = performance.now();
  const answer = await bridge.postMessage({ command: "get_all_items", args: {} });
  const envelope = typeof answer === "string" ? JSON.parse(answer) : answer;
  times.push(performance.now() - at);
  if (envelope.data.length !== ${ITEMS}) return "wrong answer: " + envelope.data.length;
}
return "calls " + times.map((t) => t.toFixed(1)).join(" ");
`;

type WindowRun = {
  firstCards: number;
  /** CPU time (user + system) of the program and every process it started, until the first cards. */
  cpu: number;
  milestones: Map<string, number>;
  calls: number[];
  log: string;
};

const TICK_MS = 10; // the kernel's USER_HZ of 100 on Linux

/** CPU time in ms used so far by `root` and its descendants (the web, network and sandbox
 * processes), those that ended and were waited for included. */
function treeCpu(root: number): number {
  const stats = new Map<number, { parent: number; ticks: number }>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let text: string;
    try {
      text = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // After the command's closing parenthesis: state, ppid, ... utime (14), stime, cutime, cstime.
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    const ticks = [11, 12, 13, 14].reduce((sum, k) => sum + Number(fields[k]), 0);
    stats.set(Number(name), { parent: Number(fields[1]), ticks });
  }
  const inTree = (pid: number): boolean => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; hops++) {
      if (at === root) return true;
      at = stats.get(at)?.parent ?? 0;
    }
    return false;
  };
  let ticks = 0;
  for (const [pid, stat] of stats) if (inTree(pid)) ticks += stat.ticks;
  return ticks * TICK_MS;
}

async function windowRun(scripts: { start: string; calls: string }, extra: Record<string, string>): Promise<WindowRun> {
  const env: Record<string, string> = { ...copyOfProfile(), DISPLAY: display, GDK_BACKEND: "x11", ...extra };
  env.QUORVEL_WINDOW_TEST_START_SCRIPT = scripts.start;
  env.QUORVEL_WINDOW_TEST_SCRIPT = scripts.calls;
  const spawned = performance.timeOrigin + performance.now();
  // A variant may name another build of the program (QUORVEL_BINARY), to compare two side by side.
  const child = spawn(extra.QUORVEL_BINARY ?? programPath(), ["--test-control"], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  let cpu = -1;
  const milestones = new Map<string, number>();
  const done = new Promise<string>((finish, fail) => {
    const timer = setTimeout(
      () => fail(new Error(`the window gave no answer in 120 s:\n${log.slice(-3000)}`)),
      120_000,
    );
    child.stderr!.setEncoding("utf8").on("data", (chunk: string) => {
      log += chunk;
      if (cpu < 0 && log.includes("Window test note: bench first-cards")) cpu = treeCpu(child.pid!);
      const answer = /Window test script: (.*)\n/.exec(log);
      if (answer) {
        clearTimeout(timer);
        finish(answer[1]!);
      }
    });
    child.once("exit", (code) => fail(new Error(`the window ended with ${code}:\n${log.slice(-3000)}`)));
  });
  const answer = await done;
  child.kill("SIGKILL");
  for (const match of log.matchAll(/Window test note: bench (\S+) (\S+)/g))
    if (match[1] !== "call" && !milestones.has(match[1]!)) milestones.set(match[1]!, Number(match[2]) - spawned);
  // The interface's own first reads, answered (their time from the spawn).
  for (const match of log.matchAll(/Window test note: bench call (\S+) (\S+) (\S+)/g))
    if (!milestones.has(`${match[1]} answered`)) milestones.set(`${match[1]} answered`, Number(match[3]) - spawned);
  // The program's own lines, their times from the spawn.
  for (const [name, pattern] of [
    ["page-load-finished", /^(\S+) .*Page load finished: quorvel-app/m],
    ["self-check", /^(\S+) .*Window self-check:/m],
    // The page's first get_all_items taken from the program's read at start (none: read afresh).
    ["get_all_items from the read at start", /^(\S+) .*Answered get_all_items from the read made at start/m],
  ] as const) {
    // RFC 3339 with microseconds: cut to milliseconds for Date.parse.
    const stamp = pattern.exec(log)?.[1]?.replace(/(\.\d{3})\d*/, "$1");
    if (stamp) milestones.set(name, Date.parse(stamp) - spawned);
  }
  const calls = /^calls (.*)$/.exec(answer);
  if (!calls) throw new Error(`the window's script answered: ${answer}`);
  const firstCards = milestones.get("first-cards");
  if (firstCards === undefined) throw new Error(`no first cards noted:\n${log.slice(-3000)}`);
  return { firstCards, cpu, milestones, calls: calls[1]!.split(" ").map(Number), log };
}

/** Serve mode from spawn: the program started on a copy of the profile, the running browser
 * opening the page it prints, until the first cards are drawn. */
async function serveRun(): Promise<{ fromSpawn: number; fromNavigation: number; calls: number[] }> {
  const env = copyOfProfile();
  const spawned = performance.timeOrigin + performance.now();
  const child = spawn(programPath(), ["--serve", "127.0.0.1:0"], { env, stdio: ["ignore", "pipe", "ignore"] });
  const url = await new Promise<string>((done, fail) => {
    let out = "";
    child.stdout!.setEncoding("utf8").on("data", (chunk: string) => {
      out += chunk;
      const line = /^Quorvel serving at (\S+)\n/.exec(out);
      if (line) done(line[1]!);
    });
    child.once("exit", (code) => fail(new Error(`serve mode ended with ${code}`)));
  });
  const page = await browser.context.newPage();
  // From the page's first change, as the window's start script does.
  await page.addInitScript(() => {
    const record = window as unknown as { __firstCards: Promise<number> };
    record.__firstCards = new Promise<number>((done) => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector("[data-testid=item-card]")) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => done(performance.timeOrigin + performance.now())));
      });
      observer.observe(document, { childList: true, subtree: true });
    });
  });
  await page.goto(url, { waitUntil: "commit" });
  const shown = await page.evaluate(() => (window as unknown as { __firstCards: Promise<number> }).__firstCards);
  const origin = await page.evaluate(() => performance.timeOrigin);
  const calls = await page.evaluate(async (count) => {
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const at = performance.now();
      const response = await fetch("/ipc/get_all_items", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: "{}",
        credentials: "same-origin",
      });
      const envelope = (await response.json()) as { data: unknown[] };
      times.push(performance.now() - at);
      if (envelope.data.length === 0) throw new Error("empty answer");
    }
    return times;
  }, CALLS);
  await page.close();
  child.kill("SIGKILL");
  return { fromSpawn: shown - spawned, fromNavigation: shown - origin, calls };
}

// BENCH_LIBRARY=<folder> keeps the seeded library there and reuses it on later runs (seeding
// 10,000 items takes minutes on a busy machine); without it, a new library every run.
const kept = process.env.BENCH_LIBRARY;

beforeAll(async () => {
  display = await startXvfb();
  browser = await launchBrowser();
  if (kept && existsSync(join(kept, "master"))) {
    master = join(kept, "master");
    itemFolder = join(kept, "items");
    return;
  }
  await seed();
}, 1_200_000);

async function seed() {
  seeded = await ServeProgram.start();
  // Past set-up: an item folder and English; one picture for every item.
  // The item folder outside the profile, so that every copy names the same existing one.
  itemFolder = kept ? join(kept, "items") : mkdtempSync(join(tmpdir(), "quorvel-window-bench-items-"));
  const items = itemFolder;
  mkdirSync(items, { recursive: true });
  await call(seeded, "change_item_directory_path_without_migration", { newItemDirectoryPath: items });
  const preference = (await call(seeded, "get_preference", {})) as Record<string, unknown>;
  await call(seeded, "set_preference", { preference: { ...preference, language: "en-US", theme: "light" } });
  await seedPicturedItems(seeded, ITEMS, 64);
  // The profile every run starts a copy of; the program is idle, so its files are whole.
  master = kept ? join(kept, "master") : mkdtempSync(join(tmpdir(), "quorvel-window-bench-master-"));
  // Not the runtime folder: its single-instance socket cannot be copied, and would hand launches over.
  cpSync(seeded.home, master, { recursive: true, filter: (source) => source !== join(seeded.home, "run") });
  await seeded.stop();
}

afterAll(async () => {
  await browser?.close();
  xvfb?.kill("SIGTERM");
  for (const home of [...(kept ? [] : [master, itemFolder]), ...homes].filter((h) => h !== ""))
    rmSync(home, { recursive: true, force: true });
});

/** The window's variants to compare (BENCH_WINDOW_VARIANTS: "NAME=VALUE,NAME=VALUE;..." of
 * extra environment, e.g. "WEBKIT_DISABLE_COMPOSITING_MODE=1", or QUORVEL_BINARY=path for another
 * build); the program as it is by default. */
function variants(): { label: string; env: Record<string, string> }[] {
  const text = process.env.BENCH_WINDOW_VARIANTS;
  if (!text) return [{ label: "as built", env: {} }];
  return text.split(";").map((variant) => ({
    label: variant === "" ? "as built" : variant,
    env: Object.fromEntries(
      variant
        .split(",")
        .filter((pair) => pair.includes("="))
        .map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)]),
    ),
  }));
}

it(`first cards and get_all_items of ${ITEMS} items: window beside serve mode in Chromium`, async () => {
  const scripts = mkdtempSync(join(tmpdir(), "quorvel-window-bench-scripts-"));
  homes.push(scripts);
  const start = join(scripts, "start.js");
  const calls = join(scripts, "calls.js");
  writeFileSync(start, START_SCRIPT);
  writeFileSync(calls, CALL_SCRIPT);
  const load = () =>
    loadavg()
      .map((l) => l.toFixed(2))
      .join(" ");

  const chosen = variants();
  const windows = chosen.map(() => [] as WindowRun[]);
  const serve: Awaited<ReturnType<typeof serveRun>>[] = [];
  console.info(`load average before: ${load()}`);
  // One warm-up of each (the page cache holds the program and the engine afterwards), then the
  // modes taking turns.
  for (const variant of chosen) await windowRun({ start, calls }, variant.env);
  await serveRun();
  for (let run = 0; run < RUNS; run++) {
    for (const [k, variant] of chosen.entries()) windows[k]!.push(await windowRun({ start, calls }, variant.env));
    serve.push(await serveRun());
  }
  console.info(`load average after: ${load()}`);

  const serveCalls = serve.flatMap((r) => r.calls.slice(1));
  console.info(`launch to first cards, serve mode in Chromium: ${summary(serve.map((r) => r.fromSpawn))}`);
  console.info(`  (Chromium from navigation start: ${summary(serve.map((r) => r.fromNavigation))})`);
  console.info(`get_all_items of ${ITEMS} items, serve mode in Chromium: ${summary(serveCalls)}`);
  for (const [k, variant] of chosen.entries()) {
    const window = windows[k]!;
    const windowCalls = window.flatMap((r) => r.calls.slice(1));
    console.info(`window, ${variant.label}:`);
    console.info(
      `  launch to first cards (${ITEMS} items): ${summary(window.map((r) => r.firstCards))}; goal <= 1500 ms`,
    );
    // What a quiet machine would show at least: the work of the start path, whichever core ran it.
    console.info(`  CPU time of all its processes until the first cards: ${summary(window.map((r) => r.cpu))}`);
    console.info(
      `  get_all_items of ${ITEMS} items through the bridge: ${summary(windowCalls)}; ratio to serve mode ${(median(windowCalls) / median(serveCalls)).toFixed(2)}, goal <= 1.5`,
    );
    // Where the median launch's time goes.
    const middle = [...window].sort((a, b) => a.firstCards - b.firstCards)[Math.floor(window.length / 2)]!;
    console.info(`  the median launch, ms from spawn:`);
    for (const [name, at] of [...middle.milestones.entries()].sort((a, b) => a[1] - b[1]))
      console.info(`    ${at.toFixed(0).padStart(6)}  ${name}`);
    for (const match of [...middle.log.matchAll(/Window test note: bench call (\S+) (\S+) (\S+) (\S+)/g)].slice(0, 2))
      console.info(
        `    the interface's ${match[1]}: ${(Number(match[3]) - Number(match[2])).toFixed(0)} ms for ${match[4]} characters`,
      );
  }
}, 3_600_000);
