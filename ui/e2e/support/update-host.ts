// The release host on loopback over HTTPS (a certificate made for the run), offering one release
// whose package is signed in minisign's form with a key made for the run. The program trusts the
// key through QUORVEL_UPDATE_PUBLIC_KEY, which only builds made for tests read.
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from "node:crypto";
import { LoopbackTls } from "./tls-server";

/** A minisign key pair: the public key file's text, and signatures as release manifests carry them. */
export class MinisignKey {
  private readonly id = randomBytes(8);
  private readonly secret: KeyObject;
  private readonly publicRaw: Buffer;

  constructor() {
    const pair = generateKeyPairSync("ed25519");
    this.secret = pair.privateKey;
    const jwk = pair.publicKey.export({ format: "jwk" });
    this.publicRaw = Buffer.from(jwk.x!, "base64url");
  }

  publicKeyFile(): string {
    const raw = Buffer.concat([Buffer.from("Ed"), this.id, this.publicRaw]);
    return `untrusted comment: minisign public key\n${raw.toString("base64")}\n`;
  }

  /**
   * The signature file over the BLAKE2b-512 hash of `message` ("ED"), base64-encoded as a whole; its
   * trusted comment names the release's `version`, as the program requires.
   */
  signatureBase64(message: Buffer, version: string): string {
    const trustedComment = `timestamp:1700000000\tfile:quorvel\tversion:${version}`;
    const hash = createHash("blake2b512").update(message).digest();
    const signature = sign(null, hash, this.secret);
    const raw = Buffer.concat([Buffer.from("ED"), this.id, signature]);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), this.secret);
    const file =
      `untrusted comment: signature from minisign secret key\n${raw.toString("base64")}\n` +
      `trusted comment: ${trustedComment}\n${global.toString("base64")}\n`;
    return Buffer.from(file).toString("base64");
  }
}

/** `pkgStatus`: the status the package's address answers with (200 unless set), its body then empty. */
export type Release = { version: string; pkg: Buffer; signature: string; pkgStatus?: number };

export class UpdateHost {
  readonly requests: string[] = [];
  private constructor(
    private readonly tls: LoopbackTls,
    private readonly key: MinisignKey,
  ) {}

  get origin(): string {
    return this.tls.origin;
  }

  get caFile(): string {
    return this.tls.caFile;
  }

  static async start(offered: Release, key: MinisignKey): Promise<UpdateHost> {
    const holder: { host?: UpdateHost } = {};
    const tls = await LoopbackTls.start("quorvel-update-host-", (req, res) => {
      holder.host?.requests.push(req.url ?? "");
      if (req.url === "/manifests/stable.json") {
        const manifest = {
          version: offered.version,
          notes: "Fixes",
          pub_date: "2026-12-01T00:00:00Z",
          platforms: { "linux-x86_64": { url: `${holder.host!.origin}/pkg`, signature: offered.signature } },
        };
        res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(manifest));
      } else if (req.url === "/pkg" && offered.pkgStatus !== undefined && offered.pkgStatus !== 200) {
        res.writeHead(offered.pkgStatus).end();
      } else if (req.url === "/pkg") {
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": offered.pkg.length });
        res.end(offered.pkg);
      } else {
        res.writeHead(404).end();
      }
    });
    const host = new UpdateHost(tls, key);
    holder.host = host;
    return host;
  }

  /** The program's environment that makes this the release host and trusts its key. */
  get env(): Record<string, string> {
    return {
      QUORVEL_UPDATE_BASE: this.origin,
      QUORVEL_EXTRA_CA_FILE: this.caFile,
      QUORVEL_UPDATE_PUBLIC_KEY: this.key.publicKeyFile(),
    };
  }

  /** The same host for a build that trusts no update key (the program's own, which has none). */
  get envWithoutKey(): Record<string, string> {
    return { QUORVEL_UPDATE_BASE: this.origin, QUORVEL_EXTRA_CA_FILE: this.caFile };
  }

  async stop(): Promise<void> {
    await this.tls.stop();
  }
}
