import { defineConfig } from "vitest/config";

// Measurements, not tests: they print figures and assert nothing about speed.
export default defineConfig({
  test: {
    include: ["bench/**/*.measure.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
