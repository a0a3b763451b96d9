// Applies the stored preference's theme ("system" until one is known) as the class of <html>,
// with transitions off while the class changes.
import { ThemeProvider } from "next-themes";
import type { ReactNode } from "react";

import { usePreferenceStore } from "../stores/preference";

export function PreferenceThemeProvider({ children }: { children: ReactNode }) {
  const theme = usePreferenceStore((state) => state.preference?.theme ?? "system");
  return (
    <ThemeProvider attribute="class" forcedTheme={theme} enableSystem disableTransitionOnChange>
      {children}
    </ThemeProvider>
  );
}
