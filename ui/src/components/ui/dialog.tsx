// The one modal dialog of the interface, its header and its footer.
import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { cn } from "./cn";

// The open dialogs, innermost last: only the innermost takes Escape, Tab and the focus.
const openDialogs: HTMLElement[] = [];

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function tabbables(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

/** Whether focus on `node` stays with the dialog whose portal is `layer`: inside it, or inside
 * a menu, popover or dialog opened from it, which portal to the body after it. */
function heldBy(layer: HTMLElement, node: Node): boolean {
  if (layer.contains(node)) return true;
  let top: Node = node;
  while (top.parentNode && top.parentNode !== document.body) top = top.parentNode;
  return (
    top.parentNode === document.body && (layer.compareDocumentPosition(top) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0
  );
}

const CENTRED_FRAME =
  "relative overflow-auto rounded-lg border bg-background p-6 text-foreground shadow-lg outline-none";
// One column no wider than the dialog: a long path or name inside is cut or wrapped there,
// instead of widening the column past the dialog's edge.
const CENTRED_LAYOUT = "grid max-h-[calc(100vh-1rem)] w-full grid-cols-[minmax(0,1fr)] gap-4";
const SHEET =
  "fixed inset-y-0 right-0 flex h-full w-3/4 flex-col gap-4 border-l bg-background p-6 text-foreground shadow-lg outline-none sm:max-w-sm";

/**
 * A modal dialog over a dimmed page, without open or close animation: in the middle of the
 * window, or as a full-height panel at its right edge (`side="right"`). Escape closes it; an
 * outside click too unless `dismissOnOutsideClick` is false (confirmations). Tab and Shift+Tab
 * go round inside it. The element named by `initialFocus` (a selector inside the dialog) takes
 * the focus when it opens; the focus goes back where it was when it closes. `className` adds to
 * the box; `layout` replaces its one-column grid for a dialog that lays itself out otherwise.
 */
export function ModalDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  className?: string;
  layout?: string;
  side?: "right";
  label?: string;
  describedBy?: string;
  role?: "dialog" | "alertdialog";
  dismissOnOutsideClick?: boolean;
  initialFocus?: string;
  testId?: string;
  children: ReactNode;
}) {
  const layer = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const { open, onOpenChange, initialFocus } = props;
  // The latest callback, so that a caller's new function each render does not reopen the dialog.
  const close = useRef(onOpenChange);
  useEffect(() => {
    close.current = onOpenChange;
  });
  useEffect(() => {
    const dialog = box.current;
    const portal = layer.current;
    if (!open || !dialog || !portal) return;
    const before = document.activeElement as HTMLElement | null;
    openDialogs.push(dialog);
    const innermost = () => openDialogs[openDialogs.length - 1] === dialog;
    let last: HTMLElement = (initialFocus && dialog.querySelector<HTMLElement>(initialFocus)) || dialog;
    last.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !innermost()) return;
      if (event.key === "Escape") {
        event.preventDefault();
        close.current(false);
        return;
      }
      if (event.key !== "Tab") return;
      const active = document.activeElement;
      // In a menu or popover of its own, Tab is that popup's.
      if (active && active !== dialog && !dialog.contains(active)) return;
      const stops = tabbables(dialog);
      const first = stops[0];
      const final = stops[stops.length - 1];
      if (!first || !final) {
        event.preventDefault();
        return;
      }
      if (event.shiftKey && (active === first || active === dialog)) {
        event.preventDefault();
        final.focus();
      } else if (!event.shiftKey && active === final) {
        event.preventDefault();
        first.focus();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!innermost() || !(event.target instanceof Node)) return;
      if (heldBy(portal, event.target)) {
        if (event.target instanceof HTMLElement && dialog.contains(event.target)) last = event.target;
        return;
      }
      (last.isConnected ? last : dialog).focus();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      // Where the focus was is gone (a menu item that opened this): the dialog beneath takes it.
      if (before?.isConnected) before.focus();
      else openDialogs[openDialogs.length - 1]?.focus();
    };
  }, [open, initialFocus]);
  if (!open) return null;
  return createPortal(
    <div
      ref={layer}
      className={cn(
        "fixed inset-0 z-50 bg-black/50",
        props.side === undefined && "flex items-center justify-center p-2",
      )}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && props.dismissOnOutsideClick !== false) close.current(false);
      }}
    >
      <div
        ref={box}
        role={props.role ?? "dialog"}
        aria-modal="true"
        aria-label={props.label}
        aria-describedby={props.describedBy}
        data-testid={props.testId}
        tabIndex={-1}
        className={cn(
          props.side === "right" ? SHEET : cn(CENTRED_FRAME, props.layout ?? CENTRED_LAYOUT),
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

/** The cross in a dialog's top right corner; `label` names it for assistive technology. */
export function DialogClose({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="absolute top-4 right-4 cursor-pointer rounded-xs opacity-70 hover:opacity-100"
    >
      <X className="size-4" aria-hidden />
      <span className="sr-only">{label}</span>
    </button>
  );
}
