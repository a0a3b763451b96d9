// The language select: saves the preference first and switches the texts only once it is stored.
import { Languages } from "lucide-react";

import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import { useI18nStore } from "../../i18n/store";
import { usePreferenceStore } from "../../stores/preference";
import type { Language } from "../../bindings";

const LANGUAGES: { value: Language; name: string }[] = [
  { value: "ja-JP", name: "日本語" },
  { value: "en-US", name: "English" },
];

export function LanguageSelector() {
  const label = useI18nStore((state) => state.i18n.preference.language.self);
  const language = useI18nStore((state) => state.language);
  const setLanguage = useI18nStore((state) => state.setLanguage);

  const choose = async (value: string) => {
    const { preference, savePreference } = usePreferenceStore.getState();
    if (!preference) return;
    if (await savePreference({ ...preference, language: value as Language })) setLanguage(value);
  };

  return (
    <div className="flex items-center justify-between">
      <div className="flex items-center gap-2">
        <span className="text-lg">{label}</span>
        <Languages className="size-5 text-muted-foreground" aria-hidden />
      </div>
      <Select value={language} onValueChange={(value) => void choose(value)}>
        <SelectTrigger className="w-fit min-w-40" aria-label={label} data-testid="language-select">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {LANGUAGES.map(({ value, name }) => (
            <SelectItem key={value} value={value}>
              {name}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}
