// A centred icon and text, shown while a screen has nothing to list.
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export function EmptyState({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
      <Icon className="size-24 text-muted-foreground" aria-hidden />
      <p className="text-muted-foreground">{title}</p>
      {children}
    </div>
  );
}
