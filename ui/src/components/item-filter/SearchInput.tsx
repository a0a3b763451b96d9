// `SearchInput`: a text field with a search icon (an alert icon with a tooltip while the search
// does not parse) and a clear button. It reports every edit, but nothing during an input-method
// composition: the composed text comes once, when the composition ends.
import { CircleAlert, Search, X } from "lucide-react";
import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";

import { useI18nStore } from "../../i18n/store";
import { cn } from "../ui/cn";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../ui/tooltip";

/** What a change reports: the text, as an input event's target carries it. */
export type SearchInputChange = { target: { value: string } };

export type SearchInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value?: string;
  onChange?: (event: SearchInputChange) => void;
  invalid?: boolean;
  className?: string;
  inputClassName?: string;
};

export function SearchInput({
  value,
  onChange,
  invalid = false,
  className,
  inputClassName,
  placeholder,
  ...rest
}: SearchInputProps) {
  const texts = useI18nStore((state) => state.i18n);
  const [text, setText] = useState(value ?? "");
  const composing = useRef(false);
  // A value that only trims what is typed (the stores keep the search trimmed) leaves the field
  // as it is: otherwise a blank the user just typed or left after a deletion disappears.
  useEffect(() => {
    if (value !== undefined) setText((typed) => (typed.trim() === value ? typed : value));
  }, [value]);
  const report = (next: string) => onChange?.({ target: { value: next } });

  return (
    <div className={cn("relative flex h-9 w-full items-center", className)}>
      {invalid ? (
        <TooltipProvider delayDuration={0}>
          <Tooltip>
            <TooltipTrigger asChild>
              <span className="absolute left-2 flex" data-testid="search-invalid">
                <CircleAlert className="size-5 text-destructive" aria-label={texts.filter.invalidTextForSearch} />
              </span>
            </TooltipTrigger>
            <TooltipContent side="right">{texts.filter.invalidTextForSearch}</TooltipContent>
          </Tooltip>
        </TooltipProvider>
      ) : (
        <Search className="pointer-events-none absolute left-2 size-5 text-muted-foreground" aria-hidden />
      )}
      <input
        type="text"
        {...rest}
        value={text}
        placeholder={placeholder ?? texts.general.search}
        aria-invalid={invalid || undefined}
        onChange={(event) => {
          setText(event.target.value);
          if (!composing.current) report(event.target.value);
        }}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={(event) => {
          composing.current = false;
          const composed = event.currentTarget.value;
          setText(composed);
          report(composed);
        }}
        className={cn(
          "h-full w-full min-w-0 rounded-md border border-input bg-transparent px-8 text-sm shadow-xs outline-none placeholder:text-muted-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 dark:bg-input/30",
          inputClassName,
        )}
      />
      {text !== "" && (
        <button
          type="button"
          aria-label="clear"
          className="absolute right-2 flex text-muted-foreground hover:text-foreground"
          onClick={() => {
            setText("");
            report("");
          }}
        >
          <X className="size-5" aria-hidden />
        </button>
      )}
    </div>
  );
}
