// The browser tests' poll: waits until the matcher that follows holds, up to the hang budget as
// the load stands when it starts (e2e/support/budget.ts).
import { expect } from "vitest";

import { budget, HANG_BUDGET } from "./budget";

export const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: budget(HANG_BUDGET) });
