// One program on a fresh temporary home, the page origin that serves the interface, and the
// record of which missing commands the test had to answer.
import type { Page } from "playwright-core";

import { ServeProgram } from "./program";
import { StaticSite } from "./static-site";

export type Session = {
  program: ServeProgram;
  /** Where a path of the interface is opened. */
  url: (path: string) => string;
  stop: () => Promise<void>;
};

export async function startSession(
  dist: string,
  options: { forceStaticSite?: boolean; env?: Record<string, string>; testControl?: boolean } = {},
): Promise<Session> {
  const program = await ServeProgram.start({ env: options.env ?? {}, testControl: options.testControl });
  let site: StaticSite | undefined;
  let url: (path: string) => string;
  if (!options.forceStaticSite && (await program.servesAssets())) {
    // The first load carries the token, which sets the session cookie for every later request.
    url = (path) => `${program.origin}${path}?token=${program.token}`;
  } else {
    site = await StaticSite.start(dist, program);
    url = (path) => `${site!.origin}${path}`;
  }
  return {
    program,
    url,
    stop: async () => {
      await site?.stop();
      await program.stop();
    },
  };
}

/** Uncaught page errors and policy violations: none may happen on any screen. */
export function watchPageFaults(page: Page): string[] {
  const faults: string[] = [];
  page.on("pageerror", (error) => faults.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (/Content.Security.Policy|Refused to/i.test(message.text())) faults.push(`policy: ${message.text()}`);
  });
  return faults;
}
