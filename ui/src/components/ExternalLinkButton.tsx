// A link that opens in the system browser rather than in the window.
import { ExternalLink } from "lucide-react";
import type { MouseEvent } from "react";

import { openUrl } from "../bindings/framework";

export function ExternalLinkButton({ href, label }: { href: string; label: string }) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    void openUrl(href).then((result) => {
      if (result.status === "error") console.error(result.error);
    });
  };
  return (
    <a
      href={href}
      onClick={open}
      className="inline-flex h-9 items-center gap-2 rounded-md border px-4 text-sm shadow-xs hover:bg-accent hover:text-accent-foreground"
    >
      <ExternalLink className="size-4" aria-hidden />
      {label}
    </a>
  );
}
