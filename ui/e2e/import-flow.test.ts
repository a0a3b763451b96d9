// The import flow in the page against the real program in serve mode: links handed over by a
// second launch of the real program reach the page as events, which show the started toast, the
// importing card's progress, the finished entry in the download-manager sheet, and the notices of
// a full queue and of a private item. The item API and the download host are a loopback HTTPS
// server made by this test; the terms banner runs on the real agreement commands.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { handOver, importLink, itemAnswer, answerItemRequest } from "./support/marketplace-api";
import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { LoopbackTls } from "./support/tls-server";
import { poll } from "./support/poll";

const FILE_SIZE = 64 * 1024;

/** The item API's answer: one digital variation id*10 with `files`, or `trackCount` tracks. */
function apiAnswer(id: number, files: string[], trackCount = 0): string {
  const tracks = Array.from({ length: trackCount }, (_, i) => ({
    title: `T${i}`,
    artist: "",
    album_artist: "",
    track_number: i + 1,
  }));
  return itemAnswer({
    id,
    name: `Import Item ${id}`,
    shop: { name: "Import Shop", subdomain: "importshop" },
    variations: [{ id: id * 10, name: "Blue", files: files.map((name) => ({ name })) }],
    extra: trackCount > 0 ? { tracks: [tracks] } : {},
  });
}

/** Item API and download host in one: a held download sends its first half and waits. */
class Remote {
  private release: (() => void) | null = null;
  private constructor(private readonly tls: LoopbackTls) {}

  get port(): number {
    return this.tls.port;
  }

  static async start(items: Map<number, string>): Promise<Remote> {
    const made: { remote?: Remote } = {}; // the server's handler reaches the object made below
    const tls = await LoopbackTls.start("quorvel-import-", (req, res) => {
      const url = req.url ?? "";
      if (answerItemRequest(req, res, (id) => items.get(id))) return;
      if (url.startsWith("/held/")) {
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": FILE_SIZE });
        res.write(Buffer.alloc(FILE_SIZE / 2, 1));
        made.remote!.release = () => res.end(Buffer.alloc(FILE_SIZE / 2, 2));
        return;
      }
      // "/part/<sent>-<size>/name": a file of <size> bytes whose first <sent> bytes come at once.
      const part = /^\/part\/(\d+)-(\d+)\//.exec(url);
      if (part) {
        const [sent, size] = [Number(part[1]), Number(part[2])];
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": size });
        res.write(Buffer.alloc(sent, 3));
        made.remote!.release = () => res.end(Buffer.alloc(size - sent, 4));
        return;
      }
      if (url.startsWith("/slow/")) return; // never answers: keeps its place in the queue
      res.writeHead(404).end();
    });
    made.remote = new Remote(tls);
    return made.remote;
  }

  get env(): Record<string, string> {
    return { ...this.tls.marketplaceEnv(), QUORVEL_UPDATE_BASE: this.tls.origin };
  }

  download(path: string): string {
    return `https://localhost:${this.port}${path}`;
  }

  /** Lets the held download finish; true when one was waiting. */
  finishHeld(): boolean {
    const release = this.release;
    this.release = null;
    release?.();
    return release !== null;
  }

  async stop(): Promise<void> {
    await this.tls.stop();
  }
}

const ITEM = 7100;
const PRIVATE = 7200;
const TRACKS = 7300;
let remote: Remote;
let session: Session;
let page: Page;

beforeAll(async () => {
  remote = await Remote.start(
    new Map([
      [ITEM, apiAnswer(ITEM, ["model.bin"])],
      [TRACKS, apiAnswer(TRACKS, [], 11)],
    ]),
  );
});
afterAll(async () => {
  await remote?.stop();
});
sessionPerTest(
  (fresh) => ({ session, page } = fresh),
  () => ({ env: remote.env }),
);
beforeEach(async () => {
  await storePreference(session.program, { theme: "light", language: "en-US" });
  await page.goto(session.url("/"));
  await poll(() => page.getByTestId("add-item-button").count()).toBe(1);
});

const sheet = () => page.getByTestId("download-manager-sheet");

describe("import flow", () => {
  it("shows the started toast, the card's progress, and the finished entry in the sheet", async () => {
    await page.getByRole("button", { name: "download manager", exact: true }).click();
    await poll(() => sheet().textContent()).toContain("Progress will be displayed here when importing");
    await page.keyboard.press("Escape");
    await poll(() => sheet().count()).toBe(0);

    await handOver(session.program, [
      importLink({ item: ITEM, order: 3, downloads: [{ url: remote.download("/held/model.bin"), file: "model.bin" }] }),
    ]);
    const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Item import has started!" });
    await poll(() => toast.textContent()).toContain(`Import Item ${ITEM} (Blue) - Import Shop`);
    await toast.getByRole("button", { name: "Details" }).click();
    await poll(() => sheet().count()).toBe(1);
    const card = sheet().getByTestId("import-progress-card");
    await poll(() => card.getAttribute("data-phase")).toBe("Downloading");
    await poll(() => card.getByTestId("import-progress-state").textContent()).toMatch(
      /^Downloading\.\.\. \(\d+(\.\d+)?%\)$/,
    );

    expect(remote.finishHeld()).toBe(true);
    await poll(() => card.getAttribute("data-phase")).toBe("Completed");
    expect(await card.getByTestId("import-progress-state").textContent()).toBe("Completed");
    // It completed while shown: the green highlight, which fades after two seconds.
    expect(await card.getAttribute("data-highlighted")).toBe("true");
    await poll(() => card.getAttribute("data-highlighted")).toBeNull();

    // Opened again after a reload, the finished import is listed once, without highlight.
    await page.reload();
    await page.getByRole("button", { name: "download manager", exact: true }).click();
    await poll(() => sheet().getByTestId("import-progress-card").count()).toBe(1);
    expect(await sheet().getByTestId("import-progress-card").getAttribute("data-highlighted")).toBeNull();
    await sheet().getByTestId("import-progress-card").click();
    await poll(() => sheet().count()).toBe(0);
    await poll(() => page.getByTestId("asset-dialog").textContent()).toContain(`Import Item ${ITEM}`);
  });

  it("the grid's card and the sheet's read the same per cent, and the grid's card opens from the keyboard", async () => {
    // 29 of 100 bytes: the downloader sends 29 / 100 * 100, which is 28.999999999999996.
    await handOver(session.program, [
      importLink({ item: ITEM, downloads: [{ url: remote.download("/part/29-100/model.bin"), file: "model.bin" }] }),
    ]);
    const gridCard = page.getByTestId("import-card");
    await poll(() => gridCard.getAttribute("data-phase")).toBe("Downloading");
    await page.getByRole("button", { name: "download manager", exact: true }).click();
    const sheetState = sheet().getByTestId("import-progress-state");
    await poll(() => sheetState.textContent()).toBe("Downloading... (29%)");
    expect(await gridCard.textContent()).toContain("Downloading... (29%)");
    await page.keyboard.press("Escape");
    await poll(() => sheet().count()).toBe(0);

    // Enter and Space act on the focused card as a click does: the item's dialog opens.
    const itemDialog = page.getByTestId("asset-dialog");
    for (const key of ["Enter", " "]) {
      await gridCard.focus();
      await page.keyboard.press(key);
      await poll(() => itemDialog.count()).toBe(1);
      await page.keyboard.press("Escape");
      await poll(() => itemDialog.count()).toBe(0);
    }
    expect(remote.finishHeld()).toBe(true);
    const phases = () => gridCard.evaluateAll((cards) => cards.map((card) => card.getAttribute("data-phase")));
    await poll(async () => (await phases()).includes("Downloading")).toBe(false);
  });

  it("tells of a private item and of a full queue once each", async () => {
    await handOver(session.program, [
      importLink({ item: PRIVATE, downloads: [{ url: remote.download("/slow/z.bin"), file: "z.bin" }] }),
    ]);
    const notSupported = page.getByTestId("import-item-not-supported-dialog");
    await poll(() => notSupported.count()).toBe(1);
    expect(await notSupported.textContent()).toContain("Downloading private or deleted items");

    const downloads = Array.from({ length: 11 }, (_, i) => ({ url: remote.download(`/slow/${i}.bin`) }));
    const tracks = importLink({ item: TRACKS, downloads });
    await handOver(session.program, [tracks, tracks]);
    const queueFull = page.getByTestId("import-queue-full-dialog");
    await poll(() => queueFull.count()).toBe(1);
    // Both notices are open, one of each.
    expect(await notSupported.count()).toBe(1);
    expect(await queueFull.textContent()).toContain("You can only import up to 10 files at the same time.");
    await page.getByRole("button", { name: "Got it" }).click();
    await poll(() => queueFull.count()).toBe(0);
    await page.getByRole("button", { name: "Close", exact: true }).last().click();
    await poll(() => notSupported.count()).toBe(0);
  });

  it("asks a user without an agreement to agree, and keeps the banner until they do", async () => {
    const banner = page.getByTestId("tos-nav-bar");
    await poll(() => banner.isVisible()).toBe(true);
    expect(await banner.textContent()).toContain("The Terms of Service for Quorvel have been updated.");
    await banner.getByRole("button", { name: "Review" }).click();
    const dialog = page.getByTestId("tos-dialog");
    expect(await dialog.textContent()).toContain("「Quorvel」アーリーアクセス版 個別利用規約");
    await page.keyboard.press("Escape");
    await poll(() => dialog.count()).toBe(0);
    expect(await banner.isVisible()).toBe(true);
    await banner.getByRole("button", { name: "Review" }).click();
    await dialog.getByRole("button", { name: "同意する" }).click();
    await poll(() => banner.isVisible()).toBe(false);
    expect(await session.program.call("is_required_to_agree_latest_tos")).toEqual({ status: "ok", data: false });
  });
});
