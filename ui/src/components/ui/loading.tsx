// Waiting marks in the theme's colours: a turning circle and a pulsing placeholder.
import { LoaderCircle } from "lucide-react";

import { cn } from "./cn";

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle className={cn("animate-spin", className)} aria-hidden />;
}

export function Skeleton({ className }: { className?: string }) {
  return <div data-skeleton className={cn("animate-pulse rounded-md bg-muted", className)} />;
}
