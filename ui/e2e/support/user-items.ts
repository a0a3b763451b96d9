// Hand-made items and their pictures, made through the program's own commands.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { png } from "./files";
import type { ServeProgram } from "./program";

export type UserItem = {
  title: string;
  /** "Shop" unless given. */
  shop?: string;
  /** "All" unless given. */
  ageRestriction?: "All" | "Safe" | "AdultOnly";
  /** A picture imported before (`importPicture`), or none. */
  thumbnailFilename?: string | null;
};

/** Registers `items` in order; answers their ids. */
export async function registerUserItems(program: ServeProgram, items: readonly UserItem[]): Promise<string[]> {
  const ids: string[] = [];
  for (const item of items) {
    const req = {
      title: item.title,
      shopName: item.shop ?? "Shop",
      thumbnailFilename: item.thumbnailFilename ?? null,
      parentCategory: null,
      subCategory: null,
      ageRestriction: item.ageRestriction ?? "All",
      description: null,
    };
    ids.push(await program.ok<string>("register_user_item", { req }));
  }
  return ids;
}

/** A square PNG of one colour written into the profile's "pictures" folder as `name` and
 * imported as a thumbnail; answers the file name the program gave it. */
export async function importPicture(
  program: ServeProgram,
  name: string,
  size: number,
  rgb: [number, number, number],
): Promise<string> {
  const folder = join(program.home, "pictures");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, png(size, size, rgb));
  return program.ok<string>("import_thumbnail", { path });
}
