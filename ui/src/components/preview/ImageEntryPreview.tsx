// A picture of the selected entry: PSD as the native 300 px WebP preview, anything else as the
// file itself through the asset protocol.
import { useState } from "react";

import { commands, type DirEntry } from "../../bindings";
import { convertFileSrc } from "../../bindings/framework";
import { FailedPreview } from "./FailedPreview";
import { useLatestAnswer } from "./use-latest-answer";

type Status = "loading" | "loaded" | "failed";

export function ImageEntryPreview({ id, workdir, entry }: { id: string; workdir: string[]; entry: DirEntry }) {
  const key = JSON.stringify([id, workdir, entry.name]);
  const [shown, setShown] = useState<{ key: string; src: string | null; status: Status }>({
    key,
    src: null,
    status: "loading",
  });
  const psd = entry.extension === "psd";
  useLatestAnswer(
    key,
    async () => {
      setShown({ key, src: null, status: "loading" });
      if (psd) {
        const r = await commands.loadImagePreview(id, workdir, entry.name, "Preview300x300");
        return r.status === "ok" ? { src: `data:image/webp;base64,${r.data}` } : { error: r.error };
      }
      const r = await commands.resolveAbsolutePath(id, workdir, entry.name);
      return r.status === "ok" ? { src: convertFileSrc(r.data) } : { error: r.error };
    },
    (answer) => {
      if ("error" in answer) {
        console.error(answer.error);
        setShown({ key, src: null, status: "failed" });
      } else setShown({ key, src: answer.src, status: "loading" });
    },
    () => setShown({ key, src: null, status: "failed" }),
  );
  const state = shown.key === key ? shown : { key, src: null, status: "loading" as Status };
  if (state.status === "failed") return <FailedPreview />;
  return (
    <div className="relative flex min-h-32 justify-center">
      {state.status !== "loaded" && <div className="absolute inset-0 animate-pulse rounded-md bg-muted" />}
      {state.src && (
        <img
          data-testid="image-preview"
          src={state.src}
          alt={entry.name}
          loading="lazy"
          className={state.status === "loaded" ? "max-h-72 object-contain" : "invisible max-h-72 object-contain"}
          onLoad={() => setShown((s) => (s.key === key ? { ...s, status: "loaded" } : s))}
        />
      )}
    </div>
  );
}
