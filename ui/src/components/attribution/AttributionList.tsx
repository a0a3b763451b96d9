// The licence entries, one collapsible entry per key; any number may be open at once.
import * as Accordion from "@radix-ui/react-accordion";
import { ChevronDown } from "lucide-react";

import { visibleName } from "./attribution-map";
import "./attribution.css";

export function AttributionList({ entries }: { entries: readonly [key: string, text: string][] }) {
  return (
    <Accordion.Root type="multiple" className="rounded-2xl border px-8 py-4" data-testid="attribution-list">
      {entries.map(([key, text]) => (
        <Accordion.Item key={key} value={key} className="border-b last:border-b-0" data-testid="attribution-entry">
          <Accordion.Header className="flex">
            <Accordion.Trigger className="group flex flex-1 items-center justify-between gap-4 py-4 text-left text-sm font-medium hover:underline">
              <span data-testid="attribution-name">{visibleName(key)}</span>
              <ChevronDown
                className="size-4 shrink-0 text-muted-foreground transition-transform duration-200 group-data-[state=open]:rotate-180"
                aria-hidden
              />
            </Accordion.Trigger>
          </Accordion.Header>
          <Accordion.Content className="attribution-body overflow-hidden">
            <pre className="pb-4 text-xs whitespace-pre-wrap [overflow-wrap:anywhere]" data-testid="attribution-text">
              {text}
            </pre>
          </Accordion.Content>
        </Accordion.Item>
      ))}
    </Accordion.Root>
  );
}
