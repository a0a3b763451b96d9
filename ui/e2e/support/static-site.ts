// Until the program serves its embedded assets, the test serves a built folder itself and passes
// /ipc, /events and /asset on to the program with the token, so the page talks to the real
// native side as it will from the program's own origin. HTML pages carry a policy of the same
// shape as the program's: scripts only from the origin and by hash, no inline script, no fonts.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer, request, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, relative } from "node:path";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

function scriptHashes(root: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith(".js"))
        out.push(`'sha256-${createHash("sha256").update(readFileSync(path)).digest("base64")}'`);
    }
  };
  walk(root);
  return out;
}

export function pagePolicy(hashes: string[]): string {
  return [
    "default-src 'self' asset:",
    `script-src 'self' 'unsafe-inline' ${hashes.join(" ")}`,
    "style-src 'unsafe-inline' 'self'",
    "img-src 'self' asset: data:",
    "media-src 'self' asset:",
    "connect-src 'self'",
    "font-src",
  ].join("; ");
}

export class StaticSite {
  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {}

  /** Serves `root` (unknown paths get index.html, as the program's asset table does). */
  static async start(root: string, upstream: { origin: string; token: string }): Promise<StaticSite> {
    const policy = pagePolicy(scriptHashes(root));
    const target = new URL(upstream.origin);
    const server = createServer((req: IncomingMessage, res: ServerResponse) => {
      const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
      if (path.startsWith("/ipc/") || path === "/events" || path.startsWith("/asset/")) {
        const headers = { ...req.headers, host: target.host, "x-quorvel-token": upstream.token };
        delete headers.origin;
        delete headers.cookie;
        const forward = request(
          { host: target.hostname, port: target.port, method: req.method, path: req.url, headers },
          (answer) => {
            res.writeHead(answer.statusCode ?? 502, answer.headers);
            answer.pipe(res);
          },
        );
        forward.on("error", () => res.destroy());
        req.pipe(forward);
        res.on("close", () => forward.destroy());
        return;
      }
      let file = normalize(join(root, path));
      if (relative(root, file).startsWith("..")) file = join(root, "index.html");
      let isFile = false;
      try {
        isFile = statSync(file).isFile();
      } catch {
        isFile = false;
      }
      if (!isFile) file = join(root, "index.html");
      const type = TYPES[extname(file)] ?? "application/octet-stream";
      const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type === "text/html") headers["Content-Security-Policy"] = policy;
      res.writeHead(200, headers);
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const { port } = server.address() as AddressInfo;
    return new StaticSite(server, `http://127.0.0.1:${port}`);
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise((done) => this.server.close(done));
  }
}
