// A library for looking at every screen: hand-made items with pictures and English and Japanese
// names, one of them with files, lists and a smart list with titles of several lengths, an item
// directory deep enough that its path is cut, a failed download (so the notification screen has a
// notice) and an import whose download is held part-way (so the grid shows a progress card). The
// item API and the download host are a loopback HTTPS server; everything else goes through the
// program's own commands.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll } from "vitest";

import { png } from "./files";
import { handOver, importLink, itemAnswer, answerItemRequest } from "./marketplace-api";
import { sessionPerFile, type PerTest } from "./per-test";
import type { ServeProgram } from "./program";
import { LoopbackTls } from "./tls-server";
import { importPicture, registerUserItems } from "./user-items";
import { budget, HANG_BUDGET } from "./budget";

/** The held download's size and what it sends at once: the download is 70 % of an import's
 * progress, so the card first shows 15.29 %, as long as a progress text gets. It then trickles
 * (2 KiB/s, above the downloader's slow-transfer rules, so it is never abandoned) and is never
 * finished: the card moves by about 0.01 % in five seconds and stays under 20 % for half an hour. */
const HELD_SIZE = 64 * 1024 * 1024;
const HELD_SENT = 14316 * 1024;
const HELD_TRICKLE = { bytes: 512, everyMs: 250 };

export const IMPORTED_ITEM = 8100;
const FAILED_ITEM = 8200;

function apiAnswer(id: number, name: string, file: string): string {
  return itemAnswer({ id, name, variations: [{ id: id * 10, name: "Blue", files: [{ name: file }] }] });
}

/** The item API and the download host: `/held/…` sends part of its body and never all of it,
 * every other download is missing. */
export class ShowcaseRemote {
  private constructor(private readonly tls: LoopbackTls) {}

  static async start(): Promise<ShowcaseRemote> {
    const answers = new Map([
      [IMPORTED_ITEM, apiAnswer(IMPORTED_ITEM, "Starlight Outfit", "outfit.zip")],
      [FAILED_ITEM, apiAnswer(FAILED_ITEM, "Moonlight Hair", "hair.zip")],
    ]);
    const tls = await LoopbackTls.start("quorvel-showcase-", (req, res) => {
      const url = req.url ?? "";
      if (answerItemRequest(req, res, (id) => answers.get(id))) return;
      if (url.startsWith("/held/")) {
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": HELD_SIZE });
        res.write(Buffer.alloc(HELD_SENT, 1));
        let sent = HELD_SENT;
        const trickle = setInterval(() => {
          if (sent + HELD_TRICKLE.bytes >= HELD_SIZE) return;
          sent += HELD_TRICKLE.bytes;
          res.write(Buffer.alloc(HELD_TRICKLE.bytes, 1));
        }, HELD_TRICKLE.everyMs);
        res.on("close", () => clearInterval(trickle));
        return;
      }
      res.writeHead(404).end();
    });
    return new ShowcaseRemote(tls);
  }

  get env(): Record<string, string> {
    return { ...this.tls.marketplaceEnv(), QUORVEL_UPDATE_BASE: this.tls.origin };
  }

  link(item: number, path: string, file: string): string {
    return importLink({ item, order: 3, downloads: [{ url: `https://localhost:${this.tls.port}${path}`, file }] });
  }

  async stop(): Promise<void> {
    await this.tls.stop();
  }
}

export const LIST_TITLES = ["お気に入り", "Work in progress", "Avatars", "夏のイベント用の衣装と小物のまとめ"];
export const SMART_LIST_TITLE = "Handmade charms";
/** The item that has files, so the explorer lists entries. */
export const ITEM_WITH_FILES = "Handmade Charm 1";

export type Showcase = { itemDirectory: string; listId: number; smartListId: number; itemWithFiles: string };

/** Seeds the library; the agreement to the terms is left to the caller. */
export async function seedShowcase(program: ServeProgram, remote: ShowcaseRemote): Promise<Showcase> {
  const itemDirectory = join(
    program.home,
    "a folder with a rather long name for the whole collection of avatar things and their outfits",
    "kept together with every accessory bought so far",
    "Quorvel Library",
  );
  mkdirSync(itemDirectory, { recursive: true });
  await program.ok("change_item_directory_path_without_migration", { newItemDirectoryPath: itemDirectory });
  const preference = await program.ok<Record<string, unknown>>("get_preference");
  await program.ok("set_preference", { preference });

  const items = [];
  for (let i = 0; i < 14; i++) {
    const color: [number, number, number] = [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256];
    const thumbnailFilename = await importPicture(program, `thumb-${i}.png`, 64, color);
    const title = i % 2 === 0 ? `Handmade Charm ${i + 1}` : `手作りアクセサリー ${i + 1}`;
    items.push({
      title,
      shop: i % 2 === 0 ? "My Workshop" : "個人制作",
      ageRestriction: "Safe",
      thumbnailFilename,
    } as const);
  }
  const ids = await registerUserItems(program, items);

  const files = join(program.home, "files");
  mkdirSync(files, { recursive: true });
  const paths = ["readme.txt", "preview.png", "model.fbx"].map((name) => join(files, name));
  writeFileSync(paths[0]!, "read me");
  writeFileSync(paths[1]!, png(32, 32, [200, 80, 80]));
  writeFileSync(paths[2]!, "; FBX 7.4.0 project file\n");
  const tasks = await program.ok<(number | null)[]>("import_file_to_item_directory", {
    id: ids[0],
    paths,
    workingDir: null,
  });
  for (const task of tasks) if (task !== null) await program.ok<string>("wait_for_task_completion", { id: task });

  let listId = 0;
  for (const [n, title] of LIST_TITLES.entries()) {
    const description = n === 1 ? "Things still being made" : null;
    const id = await program.ok<number>("create_list", { params: { title, description } });
    await program.ok("add_items_to_list", { params: { listId: id, itemIds: ids.slice(n, n + 4) } });
    if (n === 0) listId = id;
  }
  const criteria = { text: "Charm", categoryName: null, subcategoryName: null, ageRestriction: "All", tags: [] };
  const smartListId = await program.ok<number>("create_smart_list", {
    title: SMART_LIST_TITLE,
    description: null,
    criteria,
  });

  // A download that fails leaves a notice; one held part-way stays in the grid as a progress card.
  await handOver(program, [remote.link(FAILED_ITEM, "/missing/hair.zip", "hair.zip")]);
  await until(
    "the failed download's notice",
    async () => (await program.ok<unknown[]>("get_notifications")).length > 0,
  );
  await handOver(program, [remote.link(IMPORTED_ITEM, "/held/outfit.zip", "outfit.zip")]);
  await until("the held download part-way", async () => {
    const importing =
      await program.ok<{ zindoItemId: number; phase: string; progress: number | null }[]>("get_importing_items");
    const held = importing.find((item) => item.zindoItemId === IMPORTED_ITEM);
    return held?.phase === "Downloading" && (held.progress ?? 0) > 15;
  });
  return { itemDirectory, listId, smartListId, itemWithFiles: ids[0]! };
}

/** Waits (outside a test, where `expect.poll` cannot run) until `check` holds. */
async function until(what: string, check: () => Promise<boolean>): Promise<void> {
  const end = Date.now() + budget(HANG_BUDGET);
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`waited in vain for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

/** One program for the file on the showcase library with the terms agreed, its remote started
 * before it and stopped after; `bind` receives each test's session and page, and the showcase. */
export function showcasePerFile(bind: (fresh: PerTest & { showcase: Showcase }) => void): void {
  let remote: ShowcaseRemote | undefined;
  let showcase: Showcase | undefined;
  beforeAll(async () => {
    remote = await ShowcaseRemote.start();
  });
  afterAll(async () => {
    await remote?.stop();
  });
  sessionPerFile(
    (fresh) => bind({ ...fresh, showcase: showcase! }),
    () => ({ env: remote!.env }),
    async (started) => {
      showcase = await seedShowcase(started.program, remote!);
      await started.program.ok("agree_latest_tos");
    },
  );
}
