// The working folder as a trail: the item's folder (house), collapsed leading names, shown names.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronRight, Ellipsis, House } from "lucide-react";
import { useEffect, useState } from "react";

import { useAssetDialogStore } from "../../stores/asset-dialog";
import { breadcrumbCapacity, splitBreadcrumb } from "./entry-kind";

export function PathBreadcrumb() {
  const workingDir = useAssetDialogStore((s) => s.workingDir);
  const setWorkingDir = useAssetDialogStore((s) => s.setWorkingDir);
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const resized = () => setWidth(window.innerWidth);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);
  const { collapsed, shown, shownStart } = splitBreadcrumb(workingDir, breadcrumbCapacity(width));
  const crumb = "flex h-8 items-center gap-1 rounded-md px-1 text-sm hover:bg-accent";
  return (
    <nav aria-label="breadcrumb" className="flex min-w-0 items-center">
      <button type="button" aria-label="home" className={crumb} onClick={() => void setWorkingDir([])}>
        <House className="size-4" />
      </button>
      {collapsed.length > 0 && (
        <Menu.Root modal={false}>
          <Menu.Trigger className={crumb} aria-label="collapsed folders">
            <ChevronRight className="size-4" />
            <Ellipsis className="size-4" />
          </Menu.Trigger>
          <Menu.Portal>
            <Menu.Content className="z-50 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md">
              {collapsed.map((name, k) => (
                <Menu.Item
                  key={k}
                  className="cursor-default rounded-sm px-2 py-1 text-sm outline-none data-[highlighted]:bg-accent"
                  style={{ paddingLeft: `calc(0.5rem + ${5 * k}px)` }}
                  onSelect={() => void setWorkingDir(workingDir.slice(0, k + 1))}
                >
                  {name}
                </Menu.Item>
              ))}
            </Menu.Content>
          </Menu.Portal>
        </Menu.Root>
      )}
      {shown.map((name, i) => (
        <button
          key={shownStart + i}
          type="button"
          title={name}
          className={crumb}
          onClick={() => void setWorkingDir(workingDir.slice(0, shownStart + i + 1))}
        >
          <ChevronRight className="size-4 shrink-0" />
          <span className="max-w-32 truncate">{name}</span>
        </button>
      ))}
    </nav>
  );
}
