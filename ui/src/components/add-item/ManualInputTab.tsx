// `ManualInputTab`: registers an item from what the user types in, with an optional picture,
// category and files.
import { useEffect, useState } from "react";
import { toast } from "sonner";

import { commands, type AgeRestriction } from "../../bindings";
import { useI18nStore } from "../../i18n/store";
import { useAddItemDialogStore } from "../../stores/add-item-dialog";
import { useItemsStore } from "../../stores/items";
import { CategorySelector } from "../item-filter/CategorySelector";
import { categoriesFrom, type Categories } from "../item-filter/filter-logic";
import { Button } from "../ui/button";
import { DialogFooter, DialogHeader } from "../ui/dialog";
import { Spinner } from "../ui/loading";
import { showRegisteredItem } from "./finish-registration";
import { FilePicker } from "./FilePicker";
import { copyPickedPaths } from "./register-files";
import { ThumbnailPicker } from "./ThumbnailPicker";

const FIELD =
  "h-9 rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50";

export function ManualInputTab() {
  const texts = useI18nStore((state) => state.i18n);
  const t = texts.asset.addItem.manualInput;
  const setTab = useAddItemDialogStore((state) => state.setTab);
  const [title, setTitle] = useState("");
  const [shopName, setShopName] = useState("");
  const [thumbnailFilename, setThumbnailFilename] = useState<string | null>(null);
  const [description, setDescription] = useState("");
  const [categories, setCategories] = useState<Categories>(new Map());
  const [parentCategory, setParentCategory] = useState<string | null>(null);
  const [subCategory, setSubCategory] = useState<string | null>(null);
  const [ageRestriction, setAgeRestriction] = useState<AgeRestriction>("Safe");
  const [paths, setPaths] = useState<string[]>([]);
  const [registering, setRegistering] = useState(false);

  useEffect(() => {
    let current = true;
    commands.getZindoCategories().then(
      (result) => {
        if (result.status === "error") console.error(result.error);
        else if (current) setCategories(categoriesFrom(result.data));
      },
      (error: unknown) => console.error(error),
    );
    return () => {
      current = false;
    };
  }, []);

  const register = async () => {
    setRegistering(true);
    try {
      const result = await commands
        .registerUserItem({
          title,
          shopName,
          thumbnailFilename,
          parentCategory,
          subCategory,
          ageRestriction,
          description,
        })
        .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
      if (result.status === "error") {
        toast.error(result.error);
        return;
      }
      await copyPickedPaths(result.data, paths);
      toast.success(texts.asset.addItem.toast.registeredSuccessfully);
      useAddItemDialogStore.getState().setOpen(false);
      await useItemsStore.getState().refreshItems();
      await showRegisteredItem(result.data);
    } finally {
      setRegistering(false);
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid="manual-input-tab">
      <DialogHeader title={t.title} description={t.description} />
      <div className="flex gap-4">
        <ThumbnailPicker filename={thumbnailFilename} setFilename={setThumbnailFilename} className="w-2/5" />
        <div className="flex min-w-0 flex-1 flex-col gap-3 text-sm">
          <label className="flex flex-col gap-2">
            <span>
              {t.inputs.name.label} <span className="text-red-500">*</span>
            </span>
            <input
              className={FIELD}
              value={title}
              placeholder={t.inputs.name.placeholder}
              onChange={(e) => setTitle(e.target.value)}
            />
          </label>
          <label className="flex flex-col gap-2">
            <span>
              {t.inputs.shop.label} <span className="text-red-500">*</span>
            </span>
            <input
              className={FIELD}
              value={shopName}
              placeholder={t.inputs.shop.placeholder}
              onChange={(e) => setShopName(e.target.value)}
            />
          </label>
          <CategorySelector
            categories={categories}
            parentCategory={parentCategory}
            subCategory={subCategory}
            onSelectCategory={(parent, sub) => {
              setParentCategory(parent);
              setSubCategory(sub);
            }}
          />
          <div className="flex flex-col gap-2">
            <span>{t.inputs.ageRestriction.label}</span>
            <div className="flex gap-2">
              {(
                [
                  ["Safe", t.inputs.ageRestriction.safe],
                  ["AdultOnly", t.inputs.ageRestriction.adultOnly],
                ] as const
              ).map(([value, label]) => (
                <Button
                  key={value}
                  variant={ageRestriction === value ? "default" : "outline"}
                  aria-pressed={ageRestriction === value}
                  onClick={() => setAgeRestriction(value)}
                >
                  {label}
                </Button>
              ))}
            </div>
          </div>
        </div>
      </div>
      <div className="flex gap-4">
        <label className="flex flex-1 flex-col gap-2 text-sm">
          <span>{t.inputs.description.label}</span>
          <textarea
            className="min-h-24 rounded-md border bg-transparent px-3 py-2 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
            value={description}
            placeholder={t.inputs.description.placeholder}
            onChange={(e) => setDescription(e.target.value)}
          />
        </label>
        <div className="flex-1">
          <FilePicker paths={paths} setPaths={setPaths} />
        </div>
      </div>
      <DialogFooter className="sm:justify-between">
        <Button variant="outline" onClick={() => setTab("mode-select")}>
          {texts.general.back}
        </Button>
        <Button disabled={title === "" || shopName === "" || registering} onClick={() => void register()}>
          {registering && <Spinner />}
          {texts.general.register}
        </Button>
      </DialogFooter>
    </div>
  );
}
