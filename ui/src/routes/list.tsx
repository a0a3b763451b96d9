// "/list": the user's lists and smart lists.
import { List } from "lucide-react";

import { EmptyState } from "../components/EmptyState";
import { useI18nStore } from "../i18n/store";

export function ListScreen() {
  const noLists = useI18nStore((state) => state.i18n.list.background.noLists);
  return <EmptyState icon={List} title={noLists} />;
}
