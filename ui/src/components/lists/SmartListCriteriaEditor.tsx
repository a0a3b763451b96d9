// The form of a smart list's criteria, with a live preview of the items they select.
import { useEffect, useRef, useState } from "react";

import { commands, type Item, type SmartListCriteria } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { categoriesFrom, FilterPanel, ItemRowCard, SearchInput } from "./item-views";
import { previewFilter } from "./logic";

export function SmartListCriteriaEditor(props: {
  type: "create" | "edit";
  criteria: SmartListCriteria;
  setCriteria: (criteria: SmartListCriteria) => void;
  onCancelButtonClick: () => void;
  onConfirmButtonClick: () => Promise<void>;
}) {
  const { criteria, setCriteria } = props;
  const texts = useI18nStore((state) => state.i18n);
  const placeholder = useI18nStore((state) => state.placeholder);
  const [searchText, setSearchText] = useState(criteria.text ?? "");
  const [invalid, setInvalid] = useState(false);
  const [categories, setCategories] = useState<Map<string, string[]>>(new Map());
  const [tags, setTags] = useState<string[]>([]);
  const [preview, setPreview] = useState<Item[]>([]);
  const [confirming, setConfirming] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    let live = true;
    void (async () => {
      const pairs = await commands.getZindoCategories();
      if (pairs.status === "error") {
        console.error(pairs.error);
        return;
      }
      if (live) setCategories(categoriesFrom(pairs.data));
      const all = await commands.getAllZindoTags();
      if (all.status === "error") console.error(all.error);
      else if (live) setTags(all.data);
    })();
    return () => {
      live = false;
    };
  }, []);

  const { categoryName, subcategoryName, ageRestriction } = criteria;
  const tagKey = JSON.stringify(criteria.tags);
  useEffect(() => {
    // Only the answer to the newest search is shown: an older one arriving late would undo it.
    const request = ++latest.current;
    const filter = previewFilter(searchText, criteria);
    void commands.searchItems(filter, "ImportedAt").then((result) => {
      if (request !== latest.current) return;
      if (result.status === "ok") {
        setPreview(result.data);
        setInvalid(false);
      } else if (result.error.type === "InvalidQueryText") setInvalid(true);
      else console.error(result.error.data);
    });
    // The criteria are followed field by field (tags through tagKey), not by their identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [searchText, categoryName, subcategoryName, ageRestriction, tagKey]);

  const confirm = async () => {
    setConfirming(true);
    try {
      await props.onConfirmButtonClick();
    } finally {
      setConfirming(false);
    }
  };

  const isCreate = props.type === "create";
  return (
    <div className="flex flex-col gap-4" data-testid="criteria-editor">
      <div className="grid h-[35rem] grid-cols-2 gap-4">
        <div className="flex min-h-0 flex-col gap-6 overflow-y-auto pr-1">
          <DialogHeader
            title={
              isCreate
                ? texts.list.smart.criteriaEditor.dialog.title.create
                : texts.list.smart.criteriaEditor.dialog.title.edit
            }
            description={<span className="block truncate">{texts.list.smart.criteriaEditor.dialog.description}</span>}
          />
          <div className="grid gap-2">
            <span className="text-sm font-medium">{texts.list.smart.criteriaEditor.textSearch}</span>
            <SearchInput
              data-testid="criteria-text"
              value={searchText}
              invalid={invalid}
              onChange={(event) => {
                const typed = event.target.value;
                setSearchText(typed);
                setCriteria({ ...criteria, text: typed.trim() });
              }}
            />
          </div>
          <FilterPanel
            categories={categories}
            parentCategory={criteria.categoryName}
            subCategory={criteria.subcategoryName}
            onSelectCategory={(parent, sub) => setCriteria({ ...criteria, categoryName: parent, subcategoryName: sub })}
            ageRestriction={criteria.ageRestriction}
            setAgeRestriction={(value) => setCriteria({ ...criteria, ageRestriction: value ?? "All" })}
            tags={tags}
            selectedTags={criteria.tags}
            onToggleTag={(tag) =>
              setCriteria({
                ...criteria,
                tags: criteria.tags.includes(tag) ? criteria.tags.filter((t) => t !== tag) : [...criteria.tags, tag],
              })
            }
            onClearSelectedTags={() => setCriteria({ ...criteria, tags: [] })}
          />
        </div>
        <div className="flex min-h-0 flex-col gap-2">
          <span data-testid="criteria-preview-title" className="text-sm font-medium">
            {placeholder(texts.list.smart.criteriaEditor.previewTitle, [preview.length])}
          </span>
          <div className="max-h-[32.5rem] overflow-y-scroll pr-2" data-testid="criteria-preview">
            <div className="flex flex-col gap-1">
              {preview.map((item) => (
                <ItemRowCard
                  key={item.id}
                  name={item.displayName}
                  shopName={item.shopName}
                  thumbnail={item.thumbnail}
                />
              ))}
            </div>
          </div>
        </div>
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={props.onCancelButtonClick}>
          {isCreate ? texts.general.back : texts.general.cancel}
        </Button>
        <Button data-testid="criteria-confirm" disabled={confirming || invalid} onClick={() => void confirm()}>
          {confirming && <Spinner />}
          {isCreate ? texts.general.create : texts.general.update}
        </Button>
      </DialogFooter>
    </div>
  );
}
