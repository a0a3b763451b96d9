// Copies the picked paths into a new item and waits for each copy, in order. Failures do not stop
// the registration: the item stays registered either way.
import { commands } from "../../bindings";

export async function copyPickedPaths(id: string, paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  const result = await commands.importFileToItemDirectory(id, [...paths], null).catch(() => null);
  if (!result || result.status === "error") return;
  for (const taskId of result.data) {
    if (taskId === null) continue;
    await commands.waitForTaskCompletion(taskId).catch(() => null);
  }
}
