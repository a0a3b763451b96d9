import { Image, TriangleAlert } from "lucide-react";

import { useI18nStore } from "../../i18n/store";

export function FailedPreview() {
  const failed = useI18nStore((s) => s.i18n.asset.dialog.fileExplorer.previewWindow.failed);
  return (
    <div data-testid="preview-failed" className="flex flex-col items-center gap-2 py-4">
      <Image size={96} className="text-muted-foreground" aria-hidden />
      <div className="flex items-center gap-1 text-destructive">
        <TriangleAlert size={24} aria-hidden />
        {failed}
      </div>
    </div>
  );
}
