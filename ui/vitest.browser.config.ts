import { defineConfig } from "vitest/config";

// Browser tests: headless Chromium against the real program in serve mode. One program and one
// browser per file; files run one after another so the machine is not overloaded.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
