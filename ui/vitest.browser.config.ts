import { defineConfig } from "vitest/config";

import { budget, HANG_BUDGET } from "./e2e/support/budget";

// Browser tests: headless Chromium against the real program in serve mode. One program and one
// browser per file; files run one after another so the machine is not overloaded.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    // Only a hang reaches these: every wait inside has its own budget (e2e/support/budget.ts).
    testTimeout: budget(10 * 60_000),
    hookTimeout: budget(10 * 60_000),
    expect: { poll: { timeout: budget(HANG_BUDGET) } },
  },
});
