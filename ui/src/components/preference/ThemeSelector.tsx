// The theme select: saving the preference is what switches the theme (the provider follows the store).
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import { useI18nStore } from "../../i18n/store";
import { usePreferenceStore } from "../../stores/preference";
import type { Theme } from "../../bindings";

export function ThemeSelector() {
  const texts = useI18nStore((state) => state.i18n.preference.theme);
  const theme = usePreferenceStore((state) => state.preference?.theme ?? "system");

  const choose = (value: string) => {
    const { preference, savePreference } = usePreferenceStore.getState();
    if (!preference) return;
    void savePreference({ ...preference, theme: value as Theme });
  };

  return (
    <div className="flex items-center justify-between">
      <span className="text-lg">{texts.self}</span>
      <Select value={theme} onValueChange={choose}>
        <SelectTrigger className="w-fit min-w-40" aria-label={texts.self} data-testid="theme-select">
          <SelectValue placeholder={texts.placeholder} />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="light">{texts.values.light}</SelectItem>
          <SelectItem value="dark">{texts.values.dark}</SelectItem>
          <SelectItem value="system">{texts.values.system}</SelectItem>
        </SelectContent>
      </Select>
    </div>
  );
}
