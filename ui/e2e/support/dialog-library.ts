// A library made through the program's own commands: the item directory, a hand-made item, and
// files copied into its folder by the import command.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { ServeProgram } from "./program";
import { registerUserItems } from "./user-items";
import { storePreference } from "./preference";

/** Moves the (still empty) item directory to `<home>/Quorvel` and stores the preference, so the
 * profile's set-up is done. */
export async function useItemDirectory(program: ServeProgram): Promise<void> {
  const itemDirectory = join(program.home, "Quorvel");
  mkdirSync(itemDirectory, { recursive: true });
  await program.ok("change_item_directory_path_without_migration", { newItemDirectoryPath: itemDirectory });
  await storePreference(program, { theme: "system", language: "en-US" });
}

/** The item's folder on disk, as the program resolves it. */
export async function itemFolderOf(program: ServeProgram, id: string): Promise<string> {
  return program.ok<string>("resolve_absolute_path", { id, workdir: [], directoryName: "" });
}

export async function registerUserItem(program: ServeProgram, title: string, shopName: string): Promise<string> {
  const [id] = await registerUserItems(program, [{ title, shop: shopName, ageRestriction: "Safe" }]);
  return id!;
}

/** A tree of files written under a new temporary folder: path -> contents. */
export function writeTree(files: Record<string, string | Buffer>): string {
  const root = mkdtempSync(join(tmpdir(), "quorvel-fixture-"));
  for (const [path, data] of Object.entries(files)) {
    const full = join(root, path);
    mkdirSync(join(full, ".."), { recursive: true });
    writeFileSync(full, data);
  }
  return root;
}

/** Copies `paths` into a folder of the item with the import command and waits for its tasks. */
export async function importInto(
  program: ServeProgram,
  id: string,
  paths: string[],
  workingDir: string[] | null = null,
): Promise<void> {
  const tasks = await program.ok<(number | null)[]>("import_file_to_item_directory", { id, paths, workingDir });
  for (const task of tasks) {
    if (task === null) continue;
    const status = await program.ok<string>("wait_for_task_completion", { id: task });
    if (status !== "Completed") throw new Error(`import task ${task}: ${status}`);
  }
}
