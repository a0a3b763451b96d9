// Runs an asynchronous read for the current inputs and keeps only the answer of the latest
// inputs: an answer that arrives after the selection moved on is dropped.
import { useEffect } from "react";

export function useLatestAnswer<T>(
  key: string,
  read: () => Promise<T>,
  apply: (answer: T) => void,
  onThrow?: (error: unknown) => void,
) {
  useEffect(() => {
    let current = true;
    read().then(
      (answer) => {
        if (current) apply(answer);
      },
      (error: unknown) => {
        console.error(error);
        if (current) onThrow?.(error);
      },
    );
    return () => {
      current = false;
    };
    // `key` stands for every input of `read`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}
