// A seeded library for the item views, made through the real commands: marketplace items from a
// marketplace API served on loopback over HTTPS (a certificate made for the run, trusted through
// QUORVEL_EXTRA_CA_FILE), and hand-made items with PNG thumbnails written by the test.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

import type { ServeProgram } from "./program";
import { LoopbackTls } from "./tls-server";

// ---- A PNG of one colour -------------------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
export function solidPng(size: number, [r, g, b]: [number, number, number]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + size * 3);
  for (let x = 0; x < size; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---- The marketplace API on loopback -------------------------------------------------------------

export type MarketItem = {
  id: number;
  name: string;
  shop: string;
  parent: string;
  sub: string;
  subId: number;
  adult: boolean;
  tags: string[];
  publishedAt: string;
  /** The shop's subdomain as the marketplace answers it; by default one made from the shop's name. */
  subdomain?: string;
};

function apiAnswer(item: MarketItem): string {
  return JSON.stringify({
    id: item.id,
    name: item.name,
    description: "",
    published_at: item.publishedAt,
    is_adult: item.adult,
    shop: { name: item.shop, subdomain: item.subdomain ?? `shop${item.shop.length}`, thumbnail_url: null },
    category: { id: item.subId, name: item.sub, parent: { name: item.parent } },
    images: [],
    tags: item.tags.map((name) => ({ name })),
    price: 500,
    variations: [],
  });
}

export class Marketplace {
  private constructor(private readonly tls: LoopbackTls) {}

  get origin(): string {
    return this.tls.origin;
  }

  get caFile(): string {
    return this.tls.caFile;
  }

  static async start(items: readonly MarketItem[]): Promise<Marketplace> {
    const byId = new Map(items.map((item) => [item.id, item]));
    const tls = await LoopbackTls.start("quorvel-market-", (req, res) => {
      const match = /^\/plimo\/items\/(\d+)$/.exec(req.url ?? "");
      const item = match ? byId.get(Number(match[1])) : undefined;
      if (!item) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" }).end(apiAnswer(item));
    });
    return new Marketplace(tls);
  }

  /** The program's environment that points its marketplace hosts here. */
  get env(): Record<string, string> {
    return { ...this.tls.marketplaceEnv(this.origin), QUORVEL_UPDATE_BASE: this.origin };
  }

  async stop(): Promise<void> {
    await this.tls.stop();
  }
}

// ---- The library ------------------------------------------------------------------------------

const JA_WORDS = ["和風ドレス", "猫耳パーカー", "星空ヘアー", "桜の浴衣", "魔法の杖"];
const EN_WORDS = ["Summer Dress", "Cat Ear Hoodie", "Starry Hair", "Winter Coat", "Magic Wand"];

/** Marketplace items: names alternate Japanese and English; two parents with two subs each. */
export function marketItems(count: number, firstId = 1001): MarketItem[] {
  return Array.from({ length: count }, (_, i) => {
    const ja = i % 2 === 0;
    const word = (ja ? JA_WORDS : EN_WORDS)[i % 5]!;
    const parent = i % 3 === 0 ? "3Dモデル" : "3D Accessories";
    const sub = i % 2 === 0 ? (parent === "3Dモデル" ? "衣装" : "Hair") : parent === "3Dモデル" ? "アバター" : "Props";
    return {
      id: firstId + i,
      name: `${word} No.${i + 1}`,
      shop: ja ? "ショップ桜" : "Atelier North",
      parent,
      sub,
      subId: 10 + (parent === "3Dモデル" ? 0 : 2) + (i % 2),
      adult: i % 5 === 4,
      tags: ["avatar", ...(i % 2 === 0 ? ["dress"] : []), ...(i % 4 === 0 ? ["オリジナル"] : [])],
      publishedAt: new Date(Date.UTC(2024, 0, 1 + ((i * 7) % 300))).toISOString().replace(".000", ""),
    };
  });
}

export type SeededLibrary = { marketIds: string[]; userIds: string[]; names: Map<string, string> };

async function ok<T>(program: ServeProgram, command: string, args: Record<string, unknown>): Promise<T> {
  const answer = await program.call(command, args);
  if (answer.status !== "ok") throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
  return answer.data as T;
}

/** Registers the marketplace items, then `userCount` hand-made items with a thumbnail each. */
export async function seedLibrary(
  program: ServeProgram,
  market: readonly MarketItem[],
  userCount: number,
): Promise<SeededLibrary> {
  const names = new Map<string, string>();
  const marketIds: string[] = [];
  for (const item of market) {
    const id = await ok<string>(program, "create_zindo_item", { itemId: item.id });
    marketIds.push(id);
    names.set(id, item.name);
  }
  const pictures = join(program.home, "pictures");
  mkdirSync(pictures, { recursive: true });
  const userIds: string[] = [];
  for (let i = 0; i < userCount; i++) {
    const path = join(pictures, `thumb-${i}.png`);
    writeFileSync(path, solidPng(64, [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]));
    const thumbnailFilename = await ok<string>(program, "import_thumbnail", { path });
    const ja = i % 2 === 0;
    const title = ja ? `手作りアクセサリー ${i + 1}` : `Handmade Charm ${i + 1}`;
    const id = await ok<string>(program, "register_user_item", {
      req: {
        title,
        shopName: ja ? "個人制作" : "My Workshop",
        thumbnailFilename,
        parentCategory: null,
        subCategory: null,
        ageRestriction: "Safe",
        description: null,
      },
    });
    userIds.push(id);
    names.set(id, title);
  }
  return { marketIds, userIds, names };
}
