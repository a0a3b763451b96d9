// The marketplace as the browser tests stand in for it: the item API's answer for one item, the
// import link a purchase page hands the program, and the hand-over of links by a second launch.
import type { IncomingMessage, ServerResponse } from "node:http";

import type { ServeProgram } from "./program";

/** A file of a variation; `at` is its creation and update time (RFC 3339). */
export type Downloadable = { name: string; at?: string };

export type ItemAnswer = {
  id: number;
  name: string;
  shop?: { name: string; subdomain: string };
  category?: { id: number; name: string; parent: string };
  publishedAt?: string;
  adult?: boolean;
  tags?: string[];
  variations?: { id: number; name: string; files: Downloadable[] }[];
  /** Further fields of the answer, as the API writes them. */
  extra?: Record<string, unknown>;
};

const EPOCH = "2024-01-01T00:00:00Z";

/** The item API's answer (`/plimo/items/<id>`) for `item`. */
export function itemAnswer(item: ItemAnswer): string {
  const shop = item.shop ?? { name: "Atelier North", subdomain: "northshop" };
  const category = item.category ?? { id: 5, name: "Sub", parent: "Parent" };
  return JSON.stringify({
    id: item.id,
    name: item.name,
    description: "",
    published_at: item.publishedAt ?? EPOCH,
    is_adult: item.adult ?? false,
    shop: { name: shop.name, subdomain: shop.subdomain, thumbnail_url: null },
    category: { id: category.id, name: category.name, parent: { name: category.parent } },
    images: [],
    tags: (item.tags ?? []).map((name) => ({ name })),
    price: 500,
    variations: (item.variations ?? []).map((variation) => ({
      id: variation.id,
      name: variation.name,
      type: "digital",
      downloadables: variation.files.map((file, i) => ({
        name: file.name,
        created_at: file.at ?? EPOCH,
        updated_at: file.at ?? EPOCH,
        display_order: i,
      })),
    })),
    ...item.extra,
  });
}

/** Answers an item API request (`/plimo/items/<id>`) with `answerOf(id)`, or 404 for an item it
 * does not know; false, with nothing sent, for any other request. */
export function answerItemRequest(
  req: IncomingMessage,
  res: ServerResponse,
  answerOf: (id: number) => string | undefined,
): boolean {
  const match = /^\/plimo\/items\/(\d+)$/.exec(req.url ?? "");
  if (!match) return false;
  const body = answerOf(Number(match[1]));
  if (body === undefined) res.writeHead(404).end();
  else res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" }).end(body);
  return true;
}

/** The import link for `item`'s variation (item x 10 unless given) with one `dlurl` per
 * download, each with its file name when it has one. */
export function importLink(link: {
  item: number;
  variation?: number;
  order?: number;
  downloads: { url: string; file?: string }[];
}): string {
  const order = link.order === undefined ? "" : `&order_id=${link.order}`;
  const downloads = link.downloads
    .map((d) => `&dlurl=${d.url}${d.file === undefined ? "" : `&downloadable_filename=${d.file}`}`)
    .join("");
  return `quorvel://itemImport?item_id=${link.item}&variation_id=${link.variation ?? link.item * 10}${order}${downloads}`;
}

/** A second launch on the program's profile with `links`: it hands them to the running program and
 * ends; anything else throws. */
export async function handOver(program: ServeProgram, links: string[]): Promise<void> {
  const { code, stderr } = await program.secondLaunch(links);
  if (code !== 0 || !stderr.includes("the arguments were handed to it"))
    throw new Error(`second launch ended with ${code}: ${stderr}`);
}
