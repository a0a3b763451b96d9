// What the measurements share: the median of a series and the library of hand-made items the
// home screen and the window are measured over.
import type { ServeProgram } from "../e2e/support/program";
import { importPicture } from "../e2e/support/user-items";

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** `count` hand-made items with English and Japanese names, all with one picture, registered
 * `batch` at a time. The first registration makes the imported picture permanent; the others
 * name that file. */
export async function seedPicturedItems(program: ServeProgram, count: number, batch: number): Promise<void> {
  const temp = await importPicture(program, "t.png", 64, [200, 80, 110]);
  const register = (i: number, thumbnailFilename: string | null) =>
    program.ok<string>("register_user_item", {
      req: {
        title: i % 2 ? `Handmade Charm ${i}` : `手作りアクセサリー ${i}`,
        shopName: i % 3 ? "My Workshop" : "個人制作",
        thumbnailFilename,
        parentCategory: null,
        subCategory: null,
        ageRestriction: "Safe",
        description: null,
      },
    });
  const first = await register(0, temp);
  const item = await program.ok<{ thumbnail: { value: string } | null }>("get_item_by_id", { itemId: first });
  const name = item.thumbnail?.value ?? null;
  for (let next = 1; next < count;) {
    const round = Array.from({ length: Math.min(batch, count - next) }, (_, k) => register(next + k, name));
    next += round.length;
    await Promise.all(round);
  }
}
