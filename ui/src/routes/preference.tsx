// "/preference": the settings screen: theme, language and the item data location with its move.
import { Link } from "@tanstack/react-router";
import { Settings } from "lucide-react";

import { DataPathMigrationDialog } from "../components/preference/DataPathMigrationDialog";
import { LanguageSelector } from "../components/preference/LanguageSelector";
import { PathText } from "../components/preference/PathText";
import { ThemeSelector } from "../components/preference/ThemeSelector";
import { ScreenHeader } from "../components/ScreenHeader";
import { useI18nStore } from "../i18n/store";
import { usePreferenceStore } from "../stores/preference";

export function PreferenceScreen() {
  const texts = useI18nStore((state) => state.i18n.preference);
  const title = texts.self;
  const path = usePreferenceStore((state) => state.preference?.item_directory_path ?? "");
  return (
    <div className="flex flex-col items-center pt-8">
      <ScreenHeader icon={Settings} title={title} />
      <hr className="mt-4 w-full max-w-5xl" />
      <section className="my-8 flex w-full max-w-lg flex-col gap-6 px-4">
        <ThemeSelector />
        <LanguageSelector />
        <div className="flex items-center justify-between gap-4">
          <div className="flex min-w-0 flex-col gap-1">
            <span className="text-lg">{texts.dataPath.self}</span>
            <PathText path={path} />
          </div>
          <DataPathMigrationDialog />
        </div>
      </section>
      <hr className="mb-4 w-full max-w-lg" />
      <Link to="/attribution" className="text-sm text-muted-foreground hover:underline">
        Open Source Attribution
      </Link>
    </div>
  );
}
