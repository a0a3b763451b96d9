// A subscription to native events that lives as long as a component: the unsubscribe function
// may arrive after the component went away, and deliveries may still be on their way then.
import { useEffect, type DependencyList } from "react";

import type { UnlistenFn } from "./transport";

/** Subscribes; `isDisposed` tells a handler that its delivery came after the end. */
export type Subscribe = (isDisposed: () => boolean) => Promise<UnlistenFn>;

/**
 * Starts `subscribe` and answers the function that ends it. An unsubscribe function that arrives
 * after the end is called at once; a failed subscription is written to the console after `failure`.
 */
export function subscription(subscribe: Subscribe, failure: string): () => void {
  let disposed = false;
  let unlisten: UnlistenFn | null = null;
  subscribe(() => disposed).then(
    (fn) => {
      if (disposed) fn();
      else unlisten = fn;
    },
    (error: unknown) => console.error(failure, error),
  );
  return () => {
    disposed = true;
    unlisten?.();
  };
}

/** `subscription` for a component's life, started again when `deps` change. */
export function useSubscription(subscribe: Subscribe, failure: string, deps: DependencyList) {
  // The callers list what their handler reads; `subscribe` is a new closure on every render.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => subscription(subscribe, failure), deps);
}
