import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

import { environmentMapHdr } from "./environment-map.ts";
import { attribution } from "./scripts/attribution/plugin.ts";

// item dialog: the 3-D preview's environment map is generated, served in development and emitted
// into the build output beside the other assets.
function environmentMap(): Plugin {
  const fileName = "assets/environment.hdr";
  return {
    name: "quorvel-environment-map",
    configureServer(server) {
      server.middlewares.use(`/${fileName}`, (_req, res) => {
        res.setHeader("Content-Type", "application/octet-stream");
        res.end(Buffer.from(environmentMapHdr()));
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName, source: environmentMapHdr() });
    },
  };
}

export default defineConfig({
  plugins: [
    react(),
    tailwindcss(),
    environmentMap(),
    attribution({
      uiDir: import.meta.dirname,
      program: process.env.QUORVEL_LINKED_PROGRAM,
      buildDir: process.env.QUORVEL_BUILD_DIR,
    }),
  ],
  // Build settings reach the code as import.meta.env.ANALYTICS_MEASUREMENT_ID and ZINDO_ACCOUNT_HOST.
  envPrefix: ["ANALYTICS_", "ZINDO_"],
  build: {
    // The output is embedded in the executable; nothing refers to source maps there.
    sourcemap: false,
    chunkSizeWarningLimit: 800,
  },
  test: {
    include: ["src/**/*.test.ts", "scripts/**/*.test.ts"],
    environment: "node",
    // Only a hang reaches this; vitest's own 5 s could end a correct test on a loaded machine.
    testTimeout: 120_000,
  },
});
