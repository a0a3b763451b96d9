// The generated bindings and the transport in a real page against the real program: errors are
// values, channel failures are exceptions, and events reach their subscribers.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { launchBrowser, type Browser } from "./support/browser";
import { buildHarness } from "./support/harness";
import { startSession, watchPageFaults, type Session } from "./support/session";

let browser: Browser;
let session: Session;
let page: Page;
let faults: string[];
// Answers to the page's /events requests.
const streams: { status: number; type: string | undefined }[] = [];

beforeAll(async () => {
  const harness = await buildHarness();
  browser = await launchBrowser();
  // The harness page is not part of the embedded assets: it is always served by the test.
  session = await startSession(harness, { forceStaticSite: true });
  page = await browser.context.newPage();
  faults = watchPageFaults(page);
  page.on("response", (response) => {
    if (new URL(response.url()).pathname === "/events")
      streams.push({ status: response.status(), type: response.headers()["content-type"] });
  });
  await page.goto(session.url("/"));
  await page.waitForFunction(() => document.title === "ready");
});
afterAll(async () => {
  await page?.close();
  await browser?.close();
  await session?.stop();
  expect(faults).toEqual([]);
});

describe("commands", () => {
  it.each([
    {
      name: "a command's own error",
      call: "getTaskStatus",
      args: [7],
      want: { status: "error", error: "Task not found: 7" },
    },
    {
      name: "a task's error text of an unknown task",
      call: "getTaskError",
      args: [3],
      want: { status: "error", error: "Task not found: 3" },
    },
    {
      name: "arguments the native side cannot decode",
      call: "getTaskStatus",
      args: [1.5],
      want: {
        status: "error",
        error: "invalid args `id` for command `get_task_status`: invalid type: floating point `1.5`, expected i64",
      },
    },
  ])('$name arrives as {status: "error"}', async ({ call, args, want }) => {
    const answer = await page.evaluate(
      ([call, args]) =>
        (window.quorvel.commands as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[call]!(...args),
      [call, args] as const,
    );
    expect(answer).toEqual(want);
  });

  it('an unregistered command name arrives as {status: "error"}', async () => {
    expect(await page.evaluate(() => window.quorvel.invoke("no_such_command", {}))).toEqual({
      status: "error",
      error: "Command no_such_command not found",
    });
  });

  it("a failure of the channel itself is an exception, not a result", async () => {
    await page.route("**/ipc/get_task_status", (route) => route.fulfill({ status: 502, body: "bad gateway" }));
    const outcome = await page.evaluate(() =>
      window.quorvel.commands.getTaskStatus(1).then(
        (value) => ({ resolved: value }),
        (error: Error) => ({ rejected: error.name }),
      ),
    );
    await page.unroute("**/ipc/get_task_status");
    expect(outcome).toEqual({ rejected: "BridgeError" });
  });
});

describe("events", () => {
  it("listen delivers {event, id, payload}; once delivers one; an unsubscribed handler gets nothing", async () => {
    const seen = await page.evaluate(async () => {
      const got: unknown[] = [];
      const { events } = window.quorvel;
      const stop = await events.progressEvent.listen((e) => got.push(["listen", e.event, e.payload]));
      await events.progressEvent.once((e) => got.push(["once", e.payload.percentage]));
      await events.progressEvent.emit({ message: "a", percentage: 10 });
      await events.progressEvent.emit({ message: "b", percentage: 20 });
      stop();
      await events.progressEvent.emit({ message: "c", percentage: 30 });
      return got;
    });
    expect(seen).toEqual([
      ["listen", "progress-event", { message: "a", percentage: 10 }],
      ["once", 10],
      ["listen", "progress-event", { message: "b", percentage: 20 }],
    ]);
  });

  it("the native event stream is open once a subscriber exists", async () => {
    await page.evaluate(() => window.quorvel.events.taskStatusChanged.listen(() => {}));
    await expect.poll(() => streams.length).toBeGreaterThan(0);
    expect(streams[0]).toEqual({ status: 200, type: "text/event-stream" });
  });

  it("a task's end on the native side reaches a subscriber as task-status-changed", async () => {
    // A task started the way the interface starts one: a registered item, then a file imported into it.
    const { writeFileSync } = await import("node:fs");
    const file = `${session.program.home}/sample.txt`;
    writeFileSync(file, "sample");
    const event = await page.evaluate(async (file) => {
      const { commands, events, invoke } = window.quorvel;
      const arrived = new Promise<unknown>((done) => void events.taskStatusChanged.once((e) => done(e.payload)));
      const item = (await invoke("register_user_item", {
        req: {
          title: "t",
          shopName: "s",
          thumbnailFilename: null,
          parentCategory: null,
          subCategory: null,
          ageRestriction: "Safe",
          description: "",
        },
      })) as { status: string; data: string };
      const started = (await invoke("import_file_to_item_directory", {
        id: item.data,
        paths: [file],
        workingDir: null,
      })) as {
        status: string;
        data: (number | null)[];
      };
      const id = started.data[0];
      const final = await commands.waitForTaskCompletion(id as number);
      return { id, final, payload: await arrived };
    }, file);
    expect(event.payload).toEqual({ id: event.id, status: "Completed" });
  });
});
