// `TosNavBar`: the banner asking a user whose agreement is missing or outdated to agree to the
// current terms, above the routed page. Checked on every navigation outside the set-up wizard.
import { useRouterState } from "@tanstack/react-router";
import { useEffect, useRef, useState, type ReactNode } from "react";

import { commands } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { TosDialog } from "./TosDialog";

const SETUP_PATH = "/setup";

export function TosNavBar({ children }: { children: ReactNode }) {
  const texts = useI18nStore((state) => state.i18n.setup.tosNavBar);
  const path = useRouterState({ select: (state) => state.location.pathname });
  // Checked where a navigation ended, not where it started: a first run's "/" redirects to the
  // wizard, whose terms agreement a check made on the way would outlive.
  const resolved = useRouterState({ select: (state) => state.resolvedLocation });
  const [visible, setVisible] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  // Counts agreements: a check that was asked before the latest one may have read the state from
  // before it, and must not bring the banner back.
  const agreements = useRef(0);

  useEffect(() => {
    if (!resolved || resolved.pathname === SETUP_PATH) return;
    let current = true;
    const askedAt = agreements.current;
    commands.isRequiredToAgreeLatestTos().then(
      (result) => {
        if (result.status === "error") console.error(result.error);
        else if (result.data && current && askedAt === agreements.current) setVisible(true);
      },
      (error: unknown) => console.error(error),
    );
    return () => {
      current = false;
    };
    // Every navigation checks again, also one to the same path.
  }, [resolved]);

  // The banner goes at once; only an agreement that could not be stored brings it back.
  const agree = () => {
    agreements.current++;
    setVisible(false);
    const failed = (error: unknown) => {
      console.error(error);
      setVisible(true);
    };
    commands.agreeLatestTos().then((result) => {
      if (result.status === "error") failed(result.error);
    }, failed);
  };

  const shown = visible && path !== SETUP_PATH;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div
        data-testid="tos-nav-bar"
        hidden={!shown}
        className={cn(
          "mx-2 flex shrink-0 items-center justify-between gap-4 rounded-b-lg bg-primary/90 px-4 py-2 text-primary-foreground",
          !shown && "hidden",
        )}
      >
        <p className="font-bold">{texts.message}</p>
        <Button variant="outline" className="text-foreground" onClick={() => setDialogOpen(true)}>
          {texts.action}
        </Button>
      </div>
      <TosDialog open={dialogOpen} setOpen={setDialogOpen} setAgreed={agree} />
      <div className="min-h-0 flex-1">{children}</div>
    </div>
  );
}
