// The celebration of an import card: a card whose import completes while it is shown is
// highlighted for two seconds, then fades to a plain card; one that was already finished when
// it first appeared is plain from the start. If the phase leaves "Completed" again, the fade is
// cleared, so a later completion highlights again.
import { useEffect, useState } from "react";

import type { ImportPhase } from "../../bindings";

const HIGHLIGHT_MS = 2000;

export function useCompletionHighlight(
  phase: ImportPhase,
  /** The phases a card may first appear in to stay plain for its whole life. */
  plainIfFirstShownIn: readonly ImportPhase[],
): { completed: boolean; doneWhenFirstShown: boolean; justCompleted: boolean; fadingOut: boolean } {
  const completed = phase === "Completed";
  const [doneWhenFirstShown] = useState(() => plainIfFirstShownIn.includes(phase));
  const [fadingOut, setFadingOut] = useState(completed && doneWhenFirstShown);
  useEffect(() => {
    if (!completed) {
      setFadingOut(false);
      return;
    }
    if (doneWhenFirstShown) {
      setFadingOut(true);
      return;
    }
    const timer = setTimeout(() => setFadingOut(true), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [completed, doneWhenFirstShown]);
  return { completed, doneWhenFirstShown, justCompleted: completed && !doneWhenFirstShown && !fadingOut, fadingOut };
}
