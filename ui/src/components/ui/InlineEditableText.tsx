// Text edited in place: a disabled field with an edit button; while editing, a confirm button
// (or Enter) stores the trimmed text, and editing ends only once the store succeeded. There is
// no cancel.
import { Check, Pencil } from "lucide-react";
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

import { cn } from "./cn";

/** An Enter that an input method takes to commit its composition: never a confirmation. Chromium
 * marks it isComposing; WebKit sends it after compositionend, with the key code 229 alone. */
export function isCompositionKey(event: KeyboardEvent<HTMLElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

export function InlineEditableText(props: {
  value: string;
  onUpdate: (text: string) => Promise<boolean>;
  allowEmpty?: boolean;
  className?: string;
  inputClassName?: string;
  buttonClassName?: string;
  iconClassName?: string;
  /** Accessible name of the field. */
  label?: string;
  testId?: string;
}) {
  const [editing, setEditing] = useState(false);
  const [edited, setEdited] = useState(props.value);
  const input = useRef<HTMLInputElement>(null);
  const measure = useRef<HTMLSpanElement>(null);
  const [width, setWidth] = useState(20);
  const shown = editing ? edited : props.value;

  useLayoutEffect(() => {
    if (measure.current) setWidth(Math.max(20, measure.current.offsetWidth + 5));
  }, [shown]);

  const refused = !props.allowEmpty && edited.trim() === "";
  const confirm = async () => {
    const text = edited.trim();
    if (!props.allowEmpty && text === "") return;
    if (await props.onUpdate(text)) setEditing(false);
  };

  return (
    <div className={cn("relative flex min-w-0 items-center gap-1", props.className)}>
      <span ref={measure} aria-hidden className={cn("invisible absolute whitespace-pre", props.inputClassName)}>
        {shown === "" ? " " : shown}
      </span>
      <input
        ref={input}
        aria-label={props.label}
        data-testid={props.testId}
        value={shown}
        disabled={!editing}
        style={{ width }}
        className={cn(
          "max-w-full min-w-0 truncate bg-transparent outline-none disabled:cursor-text disabled:opacity-100",
          editing && "border-b-2 border-primary",
          props.inputClassName,
        )}
        onChange={(event) => setEdited(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || !editing || isCompositionKey(event)) return;
          event.preventDefault();
          void confirm();
        }}
      />
      {editing ? (
        <button
          type="button"
          aria-label="confirm"
          data-testid={props.testId && `${props.testId}-confirm`}
          disabled={refused}
          className={cn(
            "flex shrink-0 cursor-pointer items-center justify-center rounded-md hover:bg-accent disabled:opacity-50",
            props.buttonClassName,
          )}
          onClick={() => void confirm()}
        >
          <Check className={props.iconClassName ?? "size-4"} aria-hidden />
        </button>
      ) : (
        <button
          type="button"
          aria-label="edit"
          data-testid={props.testId && `${props.testId}-edit`}
          className={cn(
            "flex shrink-0 cursor-pointer items-center justify-center rounded-md hover:bg-accent",
            props.buttonClassName,
          )}
          onClick={() => {
            setEdited(props.value);
            setEditing(true);
            setTimeout(() => input.current?.focus(), 0);
          }}
        >
          <Pencil className={props.iconClassName ?? "size-4"} aria-hidden />
        </button>
      )}
    </div>
  );
}
