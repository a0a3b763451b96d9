// A text shown in an input that is edited in place: pencil to start, check mark (or Enter) to
// store. There is no cancel; the editor stays open until a confirmation is stored.
import { Check, Pencil, type LucideIcon } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";

import { cn } from "../ui/cn";

export type InlineEditableTextProps = {
  value: string;
  onUpdate: (text: string) => Promise<boolean>;
  allowEmpty?: boolean;
  className?: string;
  inputClassName?: string;
  measureClassName?: string;
  buttonClassName?: string;
  iconClassName?: string;
  editIcon?: LucideIcon;
  confirmIcon?: LucideIcon;
  /** Accessible name of the input. */
  label?: string;
};

export function InlineEditableText({
  value,
  onUpdate,
  allowEmpty = false,
  className,
  inputClassName,
  measureClassName,
  buttonClassName,
  iconClassName,
  editIcon: EditIcon = Pencil,
  confirmIcon: ConfirmIcon = Check,
  label,
}: InlineEditableTextProps) {
  const [editing, setEditing] = useState(false);
  const [edited, setEdited] = useState(value);
  const [width, setWidth] = useState(20);
  const inputRef = useRef<HTMLInputElement>(null);
  const measureRef = useRef<HTMLSpanElement>(null);
  const shown = editing ? edited : value;

  useLayoutEffect(() => {
    const measured = measureRef.current?.offsetWidth ?? 0;
    setWidth(Math.max(20, measured + 5));
  }, [shown]);

  const refused = !allowEmpty && edited.trim() === "";

  const confirm = async () => {
    const text = edited.trim();
    if (!allowEmpty && text === "") return;
    if (await onUpdate(text)) setEditing(false);
  };

  const startEditing = () => {
    setEdited(value);
    setEditing(true);
    setTimeout(() => inputRef.current?.focus(), 0);
  };

  return (
    <div className={cn("flex min-w-0 items-center gap-1", className)}>
      <span
        ref={measureRef}
        aria-hidden
        className={cn("invisible absolute whitespace-pre", inputClassName, measureClassName)}
      >
        {shown === "" ? " " : shown}
      </span>
      <input
        ref={inputRef}
        aria-label={label}
        value={shown}
        disabled={!editing}
        style={{ width }}
        onChange={(e) => setEdited(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && editing) {
            e.preventDefault();
            void confirm();
          }
        }}
        className={cn(
          "min-w-0 max-w-full truncate bg-transparent outline-none disabled:cursor-text",
          editing && "border-b-2 border-primary",
          inputClassName,
        )}
      />
      {editing ? (
        <button
          type="button"
          aria-label="confirm"
          disabled={refused}
          onClick={() => void confirm()}
          className={cn("rounded-md p-1 hover:bg-accent disabled:opacity-50", buttonClassName)}
        >
          <ConfirmIcon className={cn("size-4", iconClassName)} />
        </button>
      ) : (
        <button
          type="button"
          aria-label="edit"
          onClick={startEditing}
          className={cn("rounded-md p-1 hover:bg-accent", buttonClassName)}
        >
          <EditIcon className={cn("size-4", iconClassName)} />
        </button>
      )}
    </div>
  );
}
