// Buttons, a modal dialog, skeletons and a spinner in the theme's colours, as the list views use them.
import { LoaderCircle } from "lucide-react";
import { useEffect, useRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { cn } from "../ui/cn";

export type ButtonVariant = "default" | "outline" | "secondary" | "ghost" | "destructive";

const VARIANTS: Record<ButtonVariant, string> = {
  default: "bg-primary text-primary-foreground hover:bg-primary/90",
  outline: "border border-input bg-background hover:bg-accent hover:text-accent-foreground dark:bg-input/30",
  secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  destructive: "bg-destructive text-white hover:bg-destructive/90",
};

export function Button({
  variant = "default",
  className,
  type = "button",
  ...props
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant }) {
  return (
    <button
      type={type}
      className={cn(
        "inline-flex h-9 shrink-0 cursor-pointer items-center justify-center gap-2 rounded-md px-4 text-sm font-medium whitespace-nowrap outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0",
        VARIANTS[variant],
        className,
      )}
      {...props}
    />
  );
}

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle className={cn("animate-spin", className)} aria-hidden />;
}

export function Skeleton({ className }: { className?: string }) {
  return <div data-skeleton className={cn("animate-pulse rounded-md bg-muted", className)} />;
}

export function Separator({ className }: { className?: string }) {
  return <div role="none" className={cn("h-px w-full shrink-0 bg-border", className)} />;
}

/**
 * A modal dialog over a dimmed page, without open or close animation. Escape closes it; an
 * outside click too unless `dismissOnOutsideClick` is false (confirmations). The element named
 * by `initialFocus` (a selector inside the dialog) takes the focus when it opens.
 */
export function ModalDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  className?: string;
  label?: string;
  role?: "dialog" | "alertdialog";
  dismissOnOutsideClick?: boolean;
  initialFocus?: string;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const { open, onOpenChange, initialFocus } = props;
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    const target = (initialFocus && box.current?.querySelector<HTMLElement>(initialFocus)) || box.current;
    target?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) {
        event.preventDefault();
        onOpenChange(false);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, [open, onOpenChange, initialFocus]);
  if (!props.open) return null;
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-2"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && props.dismissOnOutsideClick !== false) props.onOpenChange(false);
      }}
    >
      <div
        ref={box}
        role={props.role ?? "dialog"}
        aria-modal="true"
        aria-label={props.label}
        tabIndex={-1}
        className={cn(
          // One column no wider than the dialog: a long path or name inside is cut or wrapped
          // there, instead of widening the column past the dialog's edge.
          "relative grid max-h-[calc(100vh-1rem)] w-full grid-cols-[minmax(0,1fr)] gap-4 overflow-auto rounded-lg border bg-background p-6 text-foreground shadow-lg outline-none",
          props.className,
        )}
      >
        {props.children}
      </div>
    </div>,
    document.body,
  );
}

export function DialogHeader({ title, description }: { title: ReactNode; description?: ReactNode }) {
  return (
    <div className="flex flex-col gap-2 text-left">
      <h2 className="text-lg leading-none font-semibold">{title}</h2>
      {description !== undefined && <p className="text-sm text-muted-foreground">{description}</p>}
    </div>
  );
}

export function DialogFooter({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)}>{children}</div>;
}
