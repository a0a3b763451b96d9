// `ModeSelectTab`: the three ways of adding an item.
import { ExternalLink } from "lucide-react";

import { openUrl } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { ZINDO_LIBRARY_URL } from "../../settings";
import { useAddItemDialogStore } from "../../stores/add-item-dialog";
import { Button } from "../ui/button";

function Card({ title, lines, action }: { title: string; lines: string[]; action: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-3 rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
      <h3 className="font-semibold">{title}</h3>
      <div className="flex-1 text-sm text-muted-foreground">
        {lines.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
      {action}
    </div>
  );
}

export function ModeSelectTab() {
  const t = useI18nStore((state) => state.i18n.asset.addItem.modeSelect);
  const setTab = useAddItemDialogStore((state) => state.setTab);
  return (
    <div className="flex flex-col gap-4" data-testid="mode-select-tab">
      <div className="sr-only">
        <h2>{t.title}</h2>
        <p>{t.description}</p>
      </div>
      <Card
        title={t.fromLibrary.title}
        lines={[t.fromLibrary.description.line1, t.fromLibrary.description.line2]}
        action={
          <a
            href={ZINDO_LIBRARY_URL}
            target="_blank"
            rel="noreferrer"
            onClick={(event) => {
              event.preventDefault();
              void openUrl(ZINDO_LIBRARY_URL).then((result) => {
                if (result.status === "error") console.error(result.error);
              });
            }}
            className="inline-flex h-9 items-center justify-center gap-2 rounded-md bg-primary px-4 text-sm font-medium text-primary-foreground hover:bg-primary/90"
          >
            <ExternalLink className="size-4" aria-hidden />
            {t.fromLibrary.openLibraryPage}
          </a>
        }
      />
      <div className="grid gap-4 sm:grid-cols-2">
        <Card
          title={t.fromZindo.title}
          lines={[t.fromZindo.description]}
          action={
            <Button variant="outline" onClick={() => setTab("zindo-input")}>
              {t.fromZindo.action}
            </Button>
          }
        />
        <Card
          title={t.enterManually.title}
          lines={[t.enterManually.description]}
          action={
            <Button variant="outline" onClick={() => setTab("manual-input")}>
              {t.enterManually.action}
            </Button>
          }
        />
      </div>
    </div>
  );
}
