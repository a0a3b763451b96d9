// The item-directory path field: a check on the native side 500 ms after the last change, a
// folder picker, and a status line under them.
import { useEffect } from "react";

import { commands } from "../../bindings";
import { openDialog } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { isInvalidState, type PathValidationState } from "./path-text";

const CHECK_DELAY_MS = 500;

export function ItemDirectoryPathInput({
  setupMode = false,
  value,
  onChange,
  disabled = false,
  inputValidationState,
  setInputValidationState,
}: {
  setupMode?: boolean;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  inputValidationState: PathValidationState;
  setInputValidationState: (state: PathValidationState) => void;
}) {
  const texts = useI18nStore((state) => state.i18n);
  const newPath = texts.preference.dataPath.dialog.newPath;

  useEffect(() => {
    setInputValidationState(value === "" ? null : "Checking");
    const timer = setTimeout(() => {
      if (value === "") {
        setInputValidationState(null);
        return;
      }
      // Not cancelled when the user types on: the answer that arrives last sets the state.
      void commands.isValidPathForNewItemDirectory(value, setupMode).then((result) => {
        if (result.status === "error") {
          console.error(result.error);
          setInputValidationState("Error");
          return;
        }
        setInputValidationState(result.data);
      });
    }, CHECK_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, setupMode]);

  const select = async () => {
    const result = await openDialog({
      directory: true,
      multiple: false,
      canCreateDirectories: true,
      defaultPath: "file:\\\\PC",
    } as Parameters<typeof openDialog>[0]);
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    if (typeof result.data === "string") onChange(result.data);
  };

  const status = statusLine(inputValidationState, newPath.validation);
  return (
    <div className="flex flex-col">
      <label className="text-sm font-medium" htmlFor="item-directory-path">
        {newPath.self}
      </label>
      <div className="mt-2 flex gap-2">
        <input
          id="item-directory-path"
          data-testid="item-directory-path"
          className={cn(
            "h-9 w-full min-w-0 rounded-md border border-input bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50 dark:bg-input/30",
            isInvalidState(inputValidationState) && "border-destructive ring-destructive/20",
          )}
          aria-invalid={isInvalidState(inputValidationState)}
          placeholder={newPath.placeholder}
          value={value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
        <Button variant="outline" disabled={disabled} onClick={() => void select()}>
          {texts.general.select}
        </Button>
      </div>
      <p className={cn("h-5 text-sm", status.className)} data-testid="path-validation">
        {status.text}
      </p>
    </div>
  );
}

type ValidationTexts = {
  checking: string;
  valid: string;
  notADirectory: string;
  notEmpty: string;
  unableToCreateDirectory: string;
  invalidPath: string;
};

function statusLine(state: PathValidationState, texts: ValidationTexts): { text: string; className: string } {
  switch (state) {
    case "Checking":
      return { text: texts.checking, className: "text-muted-foreground" };
    case "Valid":
      return { text: texts.valid, className: "text-green-700 dark:text-green-600" };
    case "NotADirectory":
      return { text: texts.notADirectory, className: "text-red-700" };
    case "NotEmpty":
      return { text: texts.notEmpty, className: "text-red-700" };
    case "UnableToCreateDirectory":
      return { text: texts.unableToCreateDirectory, className: "text-red-700" };
    case "InvalidPath":
      return { text: texts.invalidPath, className: "text-red-700" };
    default:
      return { text: "", className: "" };
  }
}
