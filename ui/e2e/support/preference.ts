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
