// "/smart-list/$listId": the items a smart list's criteria select.
import { getRouteApi } from "@tanstack/react-router";
import { SearchX } from "lucide-react";

import { EmptyState } from "../components/EmptyState";
import { useI18nStore } from "../i18n/store";

const route = getRouteApi("/smart-list/$listId");

export function SmartListScreen() {
  const { listId } = route.useParams();
  const empty = useI18nStore((state) => state.i18n.asset.noItemsFound.title);
  return (
    <div data-list-id={listId} className="h-full">
      <EmptyState icon={SearchX} title={empty} />
    </div>
  );
}
