// Starts the real program in serve mode on a temporary home and talks to it as the interface does.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { budget, HANG_BUDGET } from "./budget";

export type Envelope = { status: "ok"; data: unknown } | { status: "error"; error: unknown };

/** The program under test: $QUORVEL_BINARY, else the dev preset's build. */
export function programPath(): string {
  return process.env.QUORVEL_BINARY ?? resolve(import.meta.dirname, "../../../build/dev/quorvel");
}

export class ServeProgram {
  private constructor(
    readonly home: string,
    private readonly child: ChildProcess,
    readonly origin: string,
    readonly token: string,
    private readonly stderr: string[],
    private readonly env: Record<string, string>,
  ) {}

  /** Starts `quorvel --serve 127.0.0.1:0` with HOME and the XDG folders in a new temporary folder;
   * `env` adds variables (a marketplace on loopback, its CA); `testControl` adds `--test-control`
   * (scripted dialogs, recorded URLs, played drag and drop). */
  static async start(options: { env?: Record<string, string>; testControl?: boolean } = {}): Promise<ServeProgram> {
    const home = mkdtempSync(join(tmpdir(), "quorvel-ui-"));
    const dirs = { XDG_DATA_HOME: ".local/share", XDG_CONFIG_HOME: ".config", XDG_RUNTIME_DIR: "run" };
    const env: Record<string, string> = { HOME: home, PATH: "/usr/bin:/bin", LANG: "C.UTF-8" };
    for (const [key, sub] of Object.entries(dirs)) {
      env[key] = join(home, sub);
      mkdirSync(env[key], { recursive: true, mode: 0o700 });
    }
    for (const keep of ["TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) {
      const value = process.env[keep];
      if (value !== undefined) env[keep] = value;
    }
    // The remote hosts point at a closed loopback port unless a test brings its own, so no run
    // reaches outside (the start-up update check included).
    for (const name of [
      "QUORVEL_ZINDO_API_BASE",
      "QUORVEL_ZINDO_DOWNLOAD_HOST",
      "QUORVEL_ZINDO_WEB_BASE",
      "QUORVEL_UPDATE_BASE",
    ])
      env[name] = "https://127.0.0.1:9";
    Object.assign(env, options.env ?? {});
    const args = ["--serve", "127.0.0.1:0", ...(options.testControl ? ["--test-control"] : [])];
    const child = spawn(programPath(), args, { env, stdio: ["ignore", "pipe", "pipe"] });
    const stderr: string[] = [];
    child.stderr?.setEncoding("utf8").on("data", (chunk: string) => stderr.push(chunk));
    const line = await new Promise<string>((done, fail) => {
      let out = "";
      const wait = budget(HANG_BUDGET);
      const timer = setTimeout(() => fail(new Error(`no URL line in ${wait} ms; stderr:\n${stderr.join("")}`)), wait);
      child.stdout?.setEncoding("utf8").on("data", (chunk: string) => {
        out += chunk;
        const newline = out.indexOf("\n");
        if (newline >= 0) {
          clearTimeout(timer);
          done(out.slice(0, newline));
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        fail(new Error(`the program ended with ${code} before serving; stderr:\n${stderr.join("")}`));
      });
    });
    const match = /^Quorvel serving at (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]+)$/.exec(line);
    if (!match) throw new Error(`unexpected first line: ${line}`);
    return new ServeProgram(home, child, match[1]!, match[2]!, stderr, env);
  }

  /** A second launch on the same profile and environment with `args` (links): the running program
   * takes them over and the launch ends. Answers its exit code and standard error. */
  async secondLaunch(args: string[]): Promise<{ code: number | null; stderr: string }> {
    const child = spawn(programPath(), args, { env: this.env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr?.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
    const code = await new Promise<number | null>((done) => child.once("exit", done));
    return { code, stderr };
  }

  /** The page address with the token that sets the session cookie. */
  get pageUrl(): string {
    return `${this.origin}/?token=${this.token}`;
  }

  async call(command: string, args: Record<string, unknown> = {}): Promise<Envelope> {
    const response = await fetch(`${this.origin}/ipc/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quorvel-Token": this.token },
      body: JSON.stringify(args),
    });
    return (await response.json()) as Envelope;
  }

  /** Calls a command that must succeed: answers its data, throws with the error otherwise. */
  async ok<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const answer = await this.call(command, args);
    if (answer.status !== "ok") throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
    return answer.data as T;
  }

  /** Whether the native side knows the command (an unknown one answers "Command <name> not found"). */
  async hasCommand(command: string): Promise<boolean> {
    const answer = await this.call(command, {});
    return !(answer.status === "error" && answer.error === `Command ${command} not found`);
  }

  /** Whether the program serves the interface's page itself (the embedded assets). */
  async servesAssets(): Promise<boolean> {
    const response = await fetch(`${this.origin}/`, { headers: { "X-Quorvel-Token": this.token } });
    return response.ok && (response.headers.get("content-type") ?? "").startsWith("text/html");
  }

  /** POST /test/<name> of a program started with `testControl`. */
  async testControl(name: string, body: unknown): Promise<Envelope> {
    const response = await fetch(`${this.origin}/test/${name}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quorvel-Token": this.token },
      body: JSON.stringify(body),
    });
    return (await response.json()) as Envelope;
  }

  stderrText(): string {
    return this.stderr.join("");
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const ended = new Promise((done) => this.child.once("exit", done));
      this.child.kill("SIGTERM");
      await ended;
    }
    rmSync(this.home, { recursive: true, force: true });
  }
}
