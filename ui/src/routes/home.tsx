// "/": the library. Until the item views land it shows the empty-library view.
import { ArchiveX } from "lucide-react";
import { useEffect } from "react";

import { useAnalyticsStore } from "../analytics/store";
import { EmptyState } from "../components/EmptyState";
import { ExternalLinkButton } from "../components/ExternalLinkButton";
import { useI18nStore } from "../i18n/store";
import { ZINDO_LIBRARY_URL } from "../settings";

// The launch page view goes out once per page load, however often the screen mounts again.
let launchViewRequested = false;

export function HomeScreen() {
  const texts = useI18nStore((state) => state.i18n.asset.noItemsRegistered);
  const initialize = useAnalyticsStore((state) => state.initialize);
  useEffect(() => {
    if (launchViewRequested) return;
    launchViewRequested = true;
    initialize();
  }, [initialize]);
  return (
    <div className="flex h-full flex-col overflow-hidden [view-transition-name:main-content]">
      <EmptyState icon={ArchiveX} title={texts.title}>
        <ExternalLinkButton href={ZINDO_LIBRARY_URL} label={texts.action} />
      </EmptyState>
    </div>
  );
}
