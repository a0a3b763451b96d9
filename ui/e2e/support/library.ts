// A seeded library for the item views, made through the real commands: marketplace items from a
// marketplace API served on loopback over HTTPS (a certificate made for the run, trusted through
// QUORVEL_EXTRA_CA_FILE), and hand-made items with PNG thumbnails written by the test.
import { itemAnswer, answerItemRequest } from "./marketplace-api";
import type { ServeProgram } from "./program";
import { LoopbackTls } from "./tls-server";
import { importPicture, registerUserItems } from "./user-items";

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
  return itemAnswer({
    id: item.id,
    name: item.name,
    publishedAt: item.publishedAt,
    adult: item.adult,
    shop: { name: item.shop, subdomain: item.subdomain ?? `shop${item.shop.length}` },
    category: { id: item.subId, name: item.sub, parent: item.parent },
    tags: item.tags,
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
    const byId = new Map(items.map((item) => [item.id, apiAnswer(item)]));
    const tls = await LoopbackTls.start("quorvel-market-", (req, res) => {
      if (!answerItemRequest(req, res, (id) => byId.get(id))) res.writeHead(404).end();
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

/** Registers the marketplace items, then `userCount` hand-made items with a thumbnail each. */
export async function seedLibrary(
  program: ServeProgram,
  market: readonly MarketItem[],
  userCount: number,
): Promise<SeededLibrary> {
  const names = new Map<string, string>();
  const marketIds: string[] = [];
  for (const item of market) {
    const id = await program.ok<string>("create_zindo_item", { itemId: item.id });
    marketIds.push(id);
    names.set(id, item.name);
  }
  const users = [];
  for (let i = 0; i < userCount; i++) {
    const color: [number, number, number] = [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256];
    const thumbnailFilename = await importPicture(program, `thumb-${i}.png`, 64, color);
    const ja = i % 2 === 0;
    const title = ja ? `手作りアクセサリー ${i + 1}` : `Handmade Charm ${i + 1}`;
    users.push({ title, shop: ja ? "個人制作" : "My Workshop", ageRestriction: "Safe", thumbnailFilename } as const);
  }
  const userIds = await registerUserItems(program, users);
  for (const [i, id] of userIds.entries()) names.set(id, users[i]!.title);
  return { marketIds, userIds, names };
}
