// The first-run wizard: six panes of one screen that slide in and out. What it stores: the terms
// agreement on leaving the welcome step, the preference whenever language or theme changes, and
// the item directory on leaving the data-location step.
import { useNavigate } from "@tanstack/react-router";
import { ChevronRight, ExternalLink, Folder, House } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { toast } from "sonner";

import { commands } from "../../bindings";
import { openUrl } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { PRIVACY_POLICY_URL, ZINDO_LIBRARY_URL } from "../../settings";
import { useImportingItemsStore } from "../../stores/importing-items";
import { usePreferenceStore } from "../../stores/preference";
import { AssetCardProgress } from "../item-grid/AssetCardProgress";
import { ItemCard } from "../item-grid/ItemCard";
import { Button } from "../ui/button";
import { Spinner } from "../ui/loading";
import { ItemDirectoryPathInput } from "../preference/ItemDirectoryPathInput";
import { LanguageSelector } from "../preference/LanguageSelector";
import type { PathValidationState } from "../preference/path-text";
import { ThemeSelector } from "../preference/ThemeSelector";
import { TosDialog } from "../terms/TosDialog";
import { cn } from "../ui/cn";
import {
  endTransition,
  initialStepState,
  paneDisplay,
  requestStep,
  SETUP_STEPS,
  TRANSITION_MS,
  type SetupStep,
  type StepState,
} from "./steps";
import "./setup.css";

const SAMPLES = [
  { name: "Low-poly fox", shop: "Maple Workshop", style: { top: "10%", left: "5%", rotate: "4deg" } },
  { name: "Pastel room set", shop: "Studio Kumo", style: { top: "10%", right: "5%", rotate: "-8deg" } },
  { name: "Forest sound pack", shop: "Green Echo", style: { top: "60%", left: "10%", rotate: "-8deg" } },
  { name: "Hand-drawn icons", shop: "Ink & Dot", style: { top: "60%", right: "10%", rotate: "8deg" } },
];

function entrance(delayMs: number): CSSProperties {
  return { animation: `setup-entrance 800ms ease ${delayMs}ms both` };
}

function GradientTitle({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <h2
      className={cn("bg-clip-text font-bold text-transparent", className)}
      style={{
        backgroundImage:
          "linear-gradient(to right, var(--zindo), color-mix(in srgb, var(--zindo) 70%, transparent), var(--zindo))",
        backgroundSize: "200% 100%",
        animation: "gradient-x 6s ease infinite",
      }}
    >
      {children}
    </h2>
  );
}

function Card({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div
      className={cn(
        "flex w-full flex-col gap-6 rounded-xl border bg-card py-6 text-card-foreground shadow-sm",
        className,
      )}
    >
      {children}
    </div>
  );
}

export function SetupWizard() {
  const [steps, setSteps] = useState<StepState>(initialStepState);
  const stepsRef = useRef(steps);
  stepsRef.current = steps;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const show = (next: SetupStep) => {
    const after = requestStep(stepsRef.current, next);
    if (after === stepsRef.current) return;
    stepsRef.current = after;
    setSteps(after);
    timer.current = setTimeout(() => {
      stepsRef.current = endTransition(stepsRef.current);
      setSteps(stepsRef.current);
    }, TRANSITION_MS);
  };

  const importing = useImportingItemsStore((state) => state.importingItems);
  useEffect(() => {
    if (steps.current === "importInstruction" && importing.length > 0) show("importStarted");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [steps.current, importing.length]);

  const panes: Record<SetupStep, ReactNode> = {
    welcome: <WelcomeStep show={show} />,
    languageAndTheme: <LanguageAndThemeStep show={show} />,
    itemPathSelect: <ItemPathStep show={show} />,
    importInstruction: <ImportInstructionStep show={show} />,
    importStarted: <ImportStartedStep show={show} />,
    complete: <CompleteStep />,
  };

  return (
    <div
      className="relative mr-[70px] h-full w-full overflow-hidden bg-background"
      data-testid="setup-wizard"
      data-step={steps.current}
      data-transitioning={steps.transitioning}
    >
      <div
        className="pointer-events-none absolute inset-0 mx-auto max-w-5xl opacity-60 select-none"
        style={{ filter: `blur(${steps.current === "welcome" ? 1.5 : 4}px)`, transition: "filter 500ms" }}
        aria-hidden
      >
        {SAMPLES.map((sample, index) => (
          <div
            key={sample.name}
            className="absolute w-32 md:w-40 lg:w-44 xl:w-58"
            style={{
              top: sample.style.top,
              left: sample.style.left,
              right: sample.style.right,
              // The turn lives in `rotate`, so the rise of the fade-in keeps it.
              rotate: sample.style.rotate,
              opacity: 0,
              animation: "fade-in-up 1.5s cubic-bezier(.2,.8,.2,1) 0.5s forwards",
            }}
          >
            <ItemCard
              thumbnail={{ type: "url", value: `/setup/background-thumbnails/sample-${index + 1}.png` }}
              name={sample.name}
              shopName={sample.shop}
            />
          </div>
        ))}
      </div>
      {SETUP_STEPS.map((step) => {
        const display = paneDisplay(steps, step);
        return (
          <div
            key={step}
            data-testid={`setup-step-${step}`}
            className={cn(
              "flex h-full w-full items-center justify-center p-8",
              display.overlay ? "absolute inset-0" : "relative",
            )}
            style={{ display: display.shown ? undefined : "none", animation: display.animation }}
            aria-hidden={display.overlay || !display.shown}
            inert={display.overlay || !display.shown}
          >
            {panes[step]}
          </div>
        );
      })}
    </div>
  );
}

type StepProps = { show: (step: SetupStep) => void };

function WelcomeStep({ show }: StepProps) {
  const texts = useI18nStore((state) => state.i18n);
  const welcome = texts.setup.welcome;
  const [agreed, setAgreed] = useState(false);
  const [tosOpen, setTosOpen] = useState(false);
  return (
    <div className="flex flex-col items-center gap-6 text-center" style={entrance(600)}>
      <div className="flex flex-col items-center gap-6" style={entrance(750)}>
        <div className="flex items-center gap-2 text-muted-foreground">
          <img src="/zindo_icon_logo.svg" alt="ZINDO Icon Logo" className="size-8" />
          <span>{welcome.appDescription}</span>
        </div>
        <img
          src="/app_logo.svg"
          alt="Quorvel"
          className="w-full max-w-sm transition-[max-width] duration-600 md:max-w-lg lg:max-w-2xl"
        />
        <p className="text-muted-foreground">{welcome.bottomOfTheTitle}</p>
      </div>
      <div
        className="flex cursor-pointer flex-row items-center gap-3 rounded-xl bg-card px-4 py-3"
        onClick={() => setAgreed((value) => !value)}
        data-testid="tos-agreement"
      >
        <input
          type="checkbox"
          className="size-4 cursor-pointer accent-primary"
          checked={agreed}
          aria-label={welcome.termsOfService.tos}
          onClick={(event) => event.stopPropagation()}
          onChange={() => setAgreed((value) => !value)}
        />
        <span className="text-sm">
          {welcome.termsOfService.preToS}
          <button
            type="button"
            className="cursor-pointer text-primary underline"
            onClick={(event) => {
              event.stopPropagation();
              setTosOpen(true);
            }}
          >
            {welcome.termsOfService.tos}
          </button>
          {welcome.termsOfService.betweenToSAndPrivacyPolicy}
          <button
            type="button"
            className="cursor-pointer text-primary underline"
            onClick={(event) => {
              event.stopPropagation();
              void openUrl(PRIVACY_POLICY_URL).then((result) => {
                if (result.status === "error") console.error(result.error);
              });
            }}
          >
            {welcome.termsOfService.privacyPolicy}
          </button>
          {welcome.termsOfService.postPrivacyPolicy}
        </span>
      </div>
      {/* Agreeing here only ticks the box: the agreement is stored on "Start Setup!". */}
      <TosDialog open={tosOpen} setOpen={setTosOpen} setAgreed={() => setAgreed(true)} />
      <div style={entrance(850)}>
        <Button
          className="h-12"
          disabled={!agreed}
          onClick={() => {
            // Not awaited: a failed agreement is asked again by the terms banner later.
            void commands.agreeLatestTos().then((result) => {
              if (result.status === "error") console.error(result.error);
            });
            show("languageAndTheme");
          }}
        >
          <ChevronRight />
          {welcome.action}
        </Button>
      </div>
    </div>
  );
}

function LanguageAndThemeStep({ show }: StepProps) {
  const texts = useI18nStore((state) => state.i18n);
  return (
    <Card className="max-w-lg">
      <div className="flex flex-col items-center gap-2 px-6">
        <h2 className="text-xl font-semibold">{texts.setup.languageAndTheme.title}</h2>
        <p className="text-sm text-muted-foreground">{texts.setup.languageAndTheme.description}</p>
      </div>
      <div className="flex flex-col gap-4 px-6">
        <LanguageSelector />
        <ThemeSelector />
      </div>
      <div className="flex justify-between px-6">
        <Button variant="outline" onClick={() => show("welcome")}>
          {texts.general.back}
        </Button>
        <Button onClick={() => show("itemPathSelect")}>{texts.general.next}</Button>
      </div>
    </Card>
  );
}

function ItemPathStep({ show }: StepProps) {
  const texts = useI18nStore((state) => state.i18n);
  const { preference, fetchPreference } = usePreferenceStore();
  // The path starts as the location the native side proposes, as loaded when the wizard opened.
  const [path, setPath] = useState(() => preference?.item_directory_path ?? "");
  const seeded = useRef(preference !== null);
  useEffect(() => {
    if (seeded.current || !preference) return;
    seeded.current = true;
    setPath(preference.item_directory_path);
  }, [preference]);
  const [validation, setValidation] = useState<PathValidationState>(null);
  const [saving, setSaving] = useState(false);

  const next = async () => {
    setSaving(true);
    try {
      const result = await commands.changeItemDirectoryPathWithoutMigration(path);
      if (result.status === "error") {
        console.error(result.error);
        toast.error(texts.preference.dataPath.dialog.migration.result.error, { description: result.error });
        return;
      }
      void fetchPreference();
      show("importInstruction");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card className="max-w-2xl">
      <div className="flex flex-col items-center gap-2 px-6">
        <h2 className="flex items-center gap-2 text-xl font-semibold">
          <Folder className="size-6 text-primary" aria-hidden />
          {texts.setup.dataStorageLocation.title}
        </h2>
        <p className="text-sm text-muted-foreground">{texts.setup.dataStorageLocation.description}</p>
      </div>
      <div className="px-6">
        <ItemDirectoryPathInput
          setupMode
          value={path}
          onChange={setPath}
          disabled={saving}
          inputValidationState={validation}
          setInputValidationState={setValidation}
        />
      </div>
      <div className="flex justify-between px-6">
        <Button variant="outline" onClick={() => show("languageAndTheme")}>
          {texts.general.back}
        </Button>
        <Button disabled={validation !== "Valid" || saving} onClick={() => void next()}>
          {saving && <Spinner />}
          {texts.general.next}
        </Button>
      </div>
    </Card>
  );
}

function ImportInstructionStep({ show }: StepProps) {
  const texts = useI18nStore((state) => state.i18n);
  const language = useI18nStore((state) => state.language);
  const instruction = texts.setup.importInstruction;
  return (
    <div className="flex w-full flex-col items-center gap-4 text-center" style={entrance(100)}>
      <div className="flex flex-col items-center gap-2" style={entrance(150)}>
        <GradientTitle className="text-2xl">{instruction.title}</GradientTitle>
        <p className="text-muted-foreground">{instruction.description.line1}</p>
        <p className="text-muted-foreground">{instruction.description.line2}</p>
      </div>
      <div className="flex flex-col items-center gap-4" style={entrance(250)}>
        <Button
          onClick={() =>
            void openUrl(ZINDO_LIBRARY_URL).then((result) => {
              if (result.status === "error") console.error(result.error);
            })
          }
        >
          <ExternalLink />
          {instruction.openLibraryPage}
        </Button>
        <img
          src={language === "ja-JP" ? "/setup/import_item_jp.png" : "/setup/import_item_en.png"}
          alt="Import Item"
          className="w-full max-w-[50rem] rounded-lg border-2 border-primary/70 p-2 shadow-2xl"
        />
        <Button variant="ghost" onClick={() => show("complete")}>
          {instruction.skip}
        </Button>
      </div>
    </div>
  );
}

function ImportStartedStep({ show }: StepProps) {
  const texts = useI18nStore((state) => state.i18n);
  const first = useImportingItemsStore((state) => state.importingItems[0]);
  return (
    <div className="flex flex-col items-center gap-4 text-center" style={entrance(100)}>
      <div style={entrance(150)} className="flex flex-col items-center gap-4">
        <GradientTitle className="text-2xl">{texts.setup.importStarted.title}</GradientTitle>
        {first && (
          <AssetCardProgress
            className="w-full max-w-48"
            thumbnail={first.thumbnail}
            name={first.name}
            shopName={first.shopName}
            phase={first.phase}
            progress={first.progress ?? 0}
          />
        )}
        <p className="text-muted-foreground">{texts.setup.importStarted.description}</p>
      </div>
      <div style={entrance(250)}>
        <Button onClick={() => show("complete")}>{texts.general.ok}</Button>
      </div>
    </div>
  );
}

function CompleteStep() {
  const texts = useI18nStore((state) => state.i18n);
  const navigate = useNavigate();
  const goHome = () => {
    const go = () => void navigate({ to: "/", replace: true });
    const start = (document as Document & { startViewTransition?: (options: unknown) => unknown }).startViewTransition;
    if (!start) {
      go();
      return;
    }
    try {
      start.call(document, { update: () => flushSync(go), types: ["setup-to-main"] });
    } catch {
      // An engine without typed view transitions: plain navigation.
      go();
    }
  };
  return (
    <div className="flex flex-col items-center gap-6 text-center" style={entrance(100)}>
      <div style={entrance(150)}>
        <GradientTitle className="text-4xl">{texts.setup.completed.title}</GradientTitle>
      </div>
      <div style={entrance(250)}>
        <Button onClick={goHome}>
          <House />
          {texts.setup.completed.action}
        </Button>
      </div>
    </div>
  );
}
