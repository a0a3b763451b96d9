// "/normal-list/$listId": one list's items.
import { getRouteApi } from "@tanstack/react-router";
import { PackageOpen } from "lucide-react";

import { EmptyState } from "../components/EmptyState";
import { useI18nStore } from "../i18n/store";

const route = getRouteApi("/normal-list/$listId");

export function NormalListScreen() {
  const { listId } = route.useParams();
  const empty = useI18nStore((state) => state.i18n.list.normal.background.empty.title);
  return (
    <div data-list-id={listId} className="h-full">
      <EmptyState icon={PackageOpen} title={empty} />
    </div>
  );
}
