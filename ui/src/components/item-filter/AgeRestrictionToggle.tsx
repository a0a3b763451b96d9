// `AgeRestrictionToggle`: "All Ages" and "R-18 Only", at most one filled; neither means All.
import type { AgeRestriction } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { buttonClass } from "../ui/button";
import { nextAgeRestriction } from "./filter-logic";

export function AgeRestrictionToggle({
  ageRestriction,
  setAgeRestriction,
}: {
  ageRestriction: AgeRestriction;
  setAgeRestriction: (value: AgeRestriction) => void;
}) {
  const texts = useI18nStore((state) => state.i18n.filter.popover.ageRestriction);
  const choice = (value: "Safe" | "AdultOnly", label: string) => (
    <button
      type="button"
      aria-pressed={ageRestriction === value}
      className={buttonClass(ageRestriction === value ? "default" : "outline", "h-9 flex-1")}
      onClick={() => setAgeRestriction(nextAgeRestriction(ageRestriction, value))}
    >
      {label}
    </button>
  );
  return (
    <div className="flex flex-col gap-2 text-sm">
      <span>{texts.self}</span>
      <div className="flex gap-2">
        {choice("Safe", texts.all)}
        {choice("AdultOnly", texts.adultOnly)}
      </div>
    </div>
  );
}
