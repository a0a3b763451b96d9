// `useThrottle`: a copy of a value that changes at most once per interval. A change after the
// interval has passed is taken at once; one inside it waits for the interval's end, and a newer
// change replaces the waiting one.
import { useEffect, useRef, useState } from "react";

/** The delay before a change made at `now` may be taken, given the last update's time. */
export function throttleDelay(now: number, lastUpdate: number, interval: number): number {
  return Math.max(0, lastUpdate + interval - now);
}

export function useThrottle<T>(value: T, interval = 500): T {
  const [throttled, setThrottled] = useState(value);
  const lastUpdate = useRef<number | null>(null);
  useEffect(() => {
    const now = Date.now();
    lastUpdate.current ??= now;
    const delay = throttleDelay(now, lastUpdate.current, interval);
    if (delay === 0) {
      lastUpdate.current = now;
      setThrottled(value);
      return;
    }
    const timer = setTimeout(() => {
      lastUpdate.current = Date.now();
      setThrottled(value);
    }, delay);
    return () => clearTimeout(timer);
  }, [value, interval]);
  return throttled;
}
