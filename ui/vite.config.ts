import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Build settings reach the code as import.meta.env.ANALYTICS_MEASUREMENT_ID and ZINDO_ACCOUNT_HOST.
  envPrefix: ["ANALYTICS_", "ZINDO_"],
  build: {
    // The output is embedded in the executable; nothing refers to source maps there.
    sourcemap: false,
    chunkSizeWarningLimit: 800,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
