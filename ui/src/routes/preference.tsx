// "/preference": the settings screen: theme and language; the data location joins them with the
// item-directory move.
import { Link } from "@tanstack/react-router";
import { Settings } from "lucide-react";

import { LanguageSelector } from "../components/preference/LanguageSelector";
import { ThemeSelector } from "../components/preference/ThemeSelector";
import { ScreenHeader } from "../components/ScreenHeader";
import { useI18nStore } from "../i18n/store";

export function PreferenceScreen() {
  const title = useI18nStore((state) => state.i18n.preference.self);
  return (
    <div className="flex flex-col items-center pt-8">
      <ScreenHeader icon={Settings} title={title} />
      <hr className="mt-4 w-full max-w-5xl" />
      <section className="my-8 flex w-full max-w-lg flex-col gap-6 px-4">
        <ThemeSelector />
        <LanguageSelector />
      </section>
      <hr className="mb-4 w-full max-w-lg" />
      <Link to="/attribution" className="text-sm text-muted-foreground hover:underline">
        Open Source Attribution
      </Link>
    </div>
  );
}
