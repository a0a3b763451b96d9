// A decorative 1px line in the border colour.
import { cn } from "./cn";

export function Separator({ className }: { className?: string }) {
  return <div role="none" className={cn("h-px w-full shrink-0 bg-border", className)} />;
}
