// Notifications the program raises itself, against the real program in serve mode: three
// variations of a marketplace item are imported through links handed over by a second launch;
// the item update check later finds new files of theirs on the loopback marketplace, and the
// notices appear with the unread badge, are marked read one by one and all at once, and the read
// state survives a reload. A failed download and an archive that does not unpack are each noticed
// with what failed.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";

import { answerItemRequest, handOver, importLink, itemAnswer } from "./support/marketplace-api";
import { sessionPerTest } from "./support/per-test";
import type { Session } from "./support/session";
import { storePreference } from "./support/preference";
import { LoopbackTls } from "./support/tls-server";
import { poll } from "./support/poll";

const HOUR = 3_600_000;
const ITEM = 4242;
const VARIATIONS = [
  { id: 501, name: "Quest", order: 31 },
  { id: 502, name: "PC", order: 32 },
  { id: 503, name: "Mobile", order: null },
];
const rfc3339 = (ms: number) => new Date(ms).toISOString().replace(/\.\d+Z$/, "+00:00");
const fileOf = (variation: string, version: number) => `${variation.toLowerCase()}-v${version}.bin`;
/** A file the download host does not have, and an archive that downloads whole but does not unpack. */
const GONE = "gone.zip";
const BROKEN = "broken.zip";

/** The item API's answer: each variation with its first file, and with `update` a second one
 * published an hour ago. */
function apiAnswer(update: boolean): string {
  return itemAnswer({
    id: ITEM,
    name: "Starlight Outfit",
    variations: VARIATIONS.map((v) => ({
      id: v.id,
      name: v.name,
      files: [
        { name: fileOf(v.name, 1) },
        { name: GONE },
        { name: BROKEN },
        ...(update ? [{ name: fileOf(v.name, 2), at: rfc3339(Date.now() - HOUR) }] : []),
      ],
    })),
  });
}

/** The item API and the download host on loopback over HTTPS. */
class Remote {
  /** What the item API answers; the test changes it to publish new files. */
  answer = apiAnswer(false);
  private constructor(private readonly tls: LoopbackTls) {}

  get port(): number {
    return this.tls.port;
  }

  static async start(): Promise<Remote> {
    const made: { remote?: Remote } = {}; // the server's handler reaches the object made below
    const tls = await LoopbackTls.start("quorvel-notify-", (req, res) => {
      const url = req.url ?? "";
      if (answerItemRequest(req, res, (id) => (id === ITEM ? made.remote!.answer : undefined))) return;
      if (url === `/files/${GONE}`) res.writeHead(404).end();
      else if (url === `/files/${BROKEN}`)
        res.writeHead(200, { "Content-Type": "application/zip" }).end("PK\x03\x04 the rest of it never came");
      else if (url.startsWith("/files/")) res.writeHead(200, { "Content-Type": "application/octet-stream" }).end("x");
      else res.writeHead(404).end();
    });
    made.remote = new Remote(tls);
    return made.remote;
  }

  get env(): Record<string, string> {
    return this.tls.marketplaceEnv();
  }

  /** The import link a purchase page hands the program for one variation's file. */
  link(variation: (typeof VARIATIONS)[number], file = fileOf(variation.name, 1)): string {
    const downloads = [{ url: `https://localhost:${this.port}/files/${file}`, file }];
    return importLink({ item: ITEM, variation: variation.id, order: variation.order ?? undefined, downloads });
  }

  async stop(): Promise<void> {
    await this.tls.stop();
  }
}

let remote: Remote;
let session: Session;
let page: Page;
sessionPerTest(
  (fresh) => ({ session, page } = fresh),
  async () => {
    remote = await Remote.start();
    return { env: remote.env, testControl: true };
  },
);
afterEach(async () => {
  await remote?.stop();
});

/** Polls for up to 20 s: the update check runs once a second in the sanitizer build. */

/** The program's own database file, where the test moves the last refresh back in time. */
function database(): string {
  const root = join(session.program.home, ".local/share");
  const found = readdirSync(root, { recursive: true, encoding: "utf8" }).find((p) => p.endsWith("data.db"));
  if (!found) throw new Error(`no data.db under ${root}`);
  return join(root, found);
}
const sql = (statement: string) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", database(), statement], { encoding: "utf8" }).trim();

const cards = () => page.getByTestId("notification-card");
const readFlags = () => cards().evaluateAll((all) => all.map((card) => card.getAttribute("data-read")));
const badge = async () => {
  const shown = page.getByTestId("notification-badge");
  return (await shown.count()) === 0 ? "" : await shown.innerText();
};
const markAll = () => page.getByTestId("mark-all-read");
const opened = async () => {
  const answer = await session.program.testControl("opened-urls", {});
  if (answer.status !== "ok") throw new Error(JSON.stringify(answer));
  return answer.data as string[];
};

describe("notifications", () => {
  it("new files of stored variations are notified, marked read one by one and all at once, and stay read", async () => {
    await storePreference(session.program, {});
    await handOver(
      session.program,
      VARIATIONS.map((v) => remote.link(v)),
    );
    // The imports store the variations (with their orders); the first refresh of the item
    // notifies nothing, it only records when the item was looked at.
    await poll(() => sql("SELECT id, order_id FROM zindo_item_variations ORDER BY id")).toBe("501|31\n502|32\n503|");
    await poll(() => sql("SELECT count(*) FROM zindo_item_update_history")).toBe("1");

    await page.goto(session.url("/notification"));
    await poll(() => page.getByText("No notifications", { exact: true }).count()).toBe(1);
    expect(await cards().count()).toBe(0);
    expect(await badge()).toBe("");
    expect(await markAll().isDisabled()).toBe(true);

    // Seven hours later, as far as the check can tell, each variation has a new file: the item is
    // due for its next refresh, which finds files newer than the previous one.
    remote.answer = apiAnswer(true);
    sql(`UPDATE zindo_item_update_history SET last_updated_at = '${rfc3339(Date.now() - 7 * HOUR)}'`);
    await poll(readFlags).toEqual(["false", "false", "false"]);
    expect(await badge()).toBe("3");
    expect(await page.getByText("No earlier notifications", { exact: true }).count()).toBe(1);
    // Newest first; each names the shop, the item, and the variation with its new file.
    await poll(() => cards().allInnerTexts()).toEqual(
      ["Mobile", "PC", "Quest"].map((v) =>
        expect.stringMatching(
          new RegExp(
            `^File update from Atelier North for Starlight Outfit\\s+${v}: ${fileOf(v, 2)}\\s+\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$`,
          ),
        ),
      ),
    );

    // One by one: the card loses its unread look at once and the badge counts down. A variation
    // without an order opens the item's page, one with an order its order page.
    await cards().nth(0).click();
    await poll(readFlags).toEqual(["true", "false", "false"]);
    expect(await badge()).toBe("2");
    // The card is a button to the keyboard too.
    await cards().nth(1).focus();
    await page.keyboard.press("Enter");
    await poll(readFlags).toEqual(["true", "true", "false"]);
    await poll(badge).toBe("1");
    await poll(opened).toHaveLength(2);
    const [itemPage, orderPage] = await opened();
    expect(itemPage).toMatch(/^https:\/\/northshop\.[^/]+\/items\/4242$/);
    expect(orderPage).toMatch(/^https:\/\/[^/]+\/orders\/32$/);

    await page.reload();
    await poll(readFlags).toEqual(["true", "true", "false"]);
    expect(await badge()).toBe("1");

    // All at once.
    expect(await markAll().isDisabled()).toBe(false);
    await markAll().click();
    await poll(readFlags).toEqual(["true", "true", "true"]);
    await poll(badge).toBe("");
    expect(await markAll().isDisabled()).toBe(true);
    expect(await opened()).toHaveLength(2);

    await page.reload();
    await poll(readFlags).toEqual(["true", "true", "true"]);
    expect(await badge()).toBe("");
    expect(sql("SELECT count(*) || ' ' || sum(read) FROM notifications")).toBe("3 3");
  });

  it("notices of a variation that is not stored name its id, with no empty link, in either language", async () => {
    await storePreference(session.program, {});
    const notices = [
      { type: "latestDownloadableAvailable", data: [999, ["new-v2.bin", "extra.bin"]] },
      { type: "downloadFailed", data: [998, { filename: GONE, error: "Download failed: HTTP status 404" }] },
    ];
    for (const content of notices)
      sql(`INSERT INTO notifications (title, content) VALUES (NULL, '${JSON.stringify(content)}')`);
    const languages = [
      {
        language: "en-US",
        want: [
          `Download failed for variation 998: ${GONE}. Please click the download button in the browser again.`,
          "File update for variation 999\nnew-v2.bin, extra.bin",
        ],
      },
      {
        language: "ja-JP",
        want: [
          `バリエーション 998 の ${GONE} のダウンロードに失敗しました。ブラウザでもう一度ダウンロードボタンをクリックしてください。`,
          "バリエーション 999 にファイルの更新があります\nnew-v2.bin, extra.bin",
        ],
      },
    ];
    for (const { language, want } of languages) {
      await storePreference(session.program, { language });
      await page.goto(session.url("/notification"));
      // The sentence, and the files' line where there is one, without the date.
      const shown = async () =>
        (await cards().allInnerTexts())
          .map((text) =>
            text
              .split("\n")
              .map((line) => line.trim())
              .filter((line) => line !== "" && !/^\d{4}\/\d\d\/\d\d \d\d:\d\d$/.test(line))
              .join("\n")
              .trim(),
          )
          .sort();
      await poll(shown).toEqual(want);
      expect(await cards().locator("a").count()).toBe(0);
    }
  });

  it("a failed download asks for a new one, an archive that does not unpack says why, in either language", async () => {
    await storePreference(session.program, {});
    await handOver(session.program, [remote.link(VARIATIONS[0]!, GONE), remote.link(VARIATIONS[1]!, BROKEN)]);
    await poll(() => sql("SELECT count(*) FROM notifications")).toBe("2");
    const unpacking = "Failed to read zip file: not a ZIP archive: no end of central directory record";
    await page.goto(session.url("/notification"));
    const sentences = async () => (await cards().allInnerTexts()).map((text) => text.split("\n")[0]).sort();
    await poll(sentences).toEqual([
      `Download failed for Starlight Outfit: ${GONE}. Please click the download button in the browser again.`,
      `Unpacking failed for Starlight Outfit: ${BROKEN}. ${unpacking}`,
    ]);

    await storePreference(session.program, { language: "ja-JP" });
    await page.reload();
    await poll(sentences).toEqual([
      `Starlight Outfit の ${BROKEN} の展開に失敗しました：${unpacking}`,
      `Starlight Outfit の ${GONE} のダウンロードに失敗しました。ブラウザでもう一度ダウンロードボタンをクリックしてください。`,
    ]);
  });
});
