// A loopback HTTPS server with a certificate made for the run, which the program trusts through
// QUORVEL_EXTRA_CA_FILE. The certificate names 127.0.0.1 and localhost (a download URL's host
// must be a domain, the other hosts are addresses).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export class LoopbackTls {
  private constructor(
    readonly server: Server,
    private readonly folder: string,
    readonly port: number,
    readonly caFile: string,
  ) {}

  /** Listens on 127.0.0.1 on a free port; `prefix` names the temporary folder of the key. */
  static async start(
    prefix: string,
    handler: (req: IncomingMessage, res: ServerResponse) => void,
  ): Promise<LoopbackTls> {
    const folder = mkdtempSync(join(tmpdir(), prefix));
    const key = join(folder, "key.pem");
    const cert = join(folder, "cert.pem");
    execFileSync(
      "openssl",
      [
        ...["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2"],
        ...["-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
      ],
      { stdio: "ignore" },
    );
    const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, handler);
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    return new LoopbackTls(server, folder, (server.address() as AddressInfo).port, cert);
  }

  get origin(): string {
    return `https://127.0.0.1:${this.port}`;
  }

  /** The program's environment that points its marketplace hosts here: the item API and web pages
   * at `origin`, downloads from `downloadHost` (by default by name, as a download URL's host must
   * be a domain), trusting this server's certificate. */
  marketplaceEnv(downloadHost = `https://localhost:${this.port}`): Record<string, string> {
    return {
      QUORVEL_ZINDO_API_BASE: this.origin,
      QUORVEL_ZINDO_WEB_BASE: this.origin,
      QUORVEL_ZINDO_DOWNLOAD_HOST: downloadHost,
      QUORVEL_EXTRA_CA_FILE: this.caFile,
    };
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise((done) => this.server.close(done));
    rmSync(this.folder, { recursive: true, force: true });
  }
}
