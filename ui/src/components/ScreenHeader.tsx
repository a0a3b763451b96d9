// The title row at the top of a screen.
import type { LucideIcon } from "lucide-react";

export function ScreenHeader({ icon: Icon, title }: { icon: LucideIcon; title: string }) {
  return (
    <header className="mx-auto flex w-full max-w-4xl items-center gap-2 px-4">
      <Icon className="size-5" aria-hidden />
      <h1 className="text-xl">{title}</h1>
    </header>
  );
}
