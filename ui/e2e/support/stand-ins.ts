// Some commands the interface calls land natively with later work. Until then the dispatcher
// answers "Command <name> not found"; for the flows that cannot be shown without them, the test
// answers in their place — but only while the real program does not know the command: every
// call goes to the program first, and its answer is used whenever it has one.
import type { Page } from "playwright-core";

export type StandIn = (
  args: Record<string, unknown>,
) => { status: "ok"; data: unknown } | { status: "error"; error: unknown };

export async function answerMissingCommands(
  page: Page,
  table: Record<string, StandIn>,
  used: Set<string>,
): Promise<void> {
  for (const [name, answer] of Object.entries(table)) {
    await page.route(`**/ipc/${name}`, async (route) => {
      const real = await route.fetch();
      const text = await real.text();
      let missing = false;
      try {
        const body = JSON.parse(text) as { status?: string; error?: unknown };
        missing = body.status === "error" && body.error === `Command ${name} not found`;
      } catch {
        missing = false;
      }
      if (!missing) {
        await route.fulfill({ response: real, body: text });
        return;
      }
      used.add(name);
      const args = (route.request().postDataJSON() ?? {}) as Record<string, unknown>;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer(args)) });
    });
  }
}

/** Stores a preference through the real program, keeping its item directory: the profile's
 * set-up is then done and the interface starts on the home screen in that language and theme. */
export async function storePreference(
  program: { call: (command: string, args?: Record<string, unknown>) => Promise<unknown> },
  changes: { theme?: string; language?: string },
): Promise<void> {
  const current = (await program.call("get_preference", {})) as { status: string; data: Record<string, unknown> };
  if (current.status !== "ok") throw new Error(`get_preference failed: ${JSON.stringify(current)}`);
  const stored = await program.call("set_preference", { preference: { ...current.data, ...changes } });
  if (JSON.stringify(stored) !== JSON.stringify({ status: "ok", data: null }))
    throw new Error(`set_preference failed: ${JSON.stringify(stored)}`);
}
