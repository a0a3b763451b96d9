// One notice: a file-update or download-failure card with the item's picture and links, or a
// plain card with the title alone for every other kind.
import { CircleAlert, Download, type LucideIcon } from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";

import { commands, type Notification, type Thumbnail } from "../../bindings";
import { openUrl } from "../../bindings/framework";
import { placeholder } from "../../i18n/catalogue";
import { useI18nStore } from "../../i18n/store";
import { ZINDO_ACCOUNT_HOST } from "../../settings";
import { itemPageUrl, shopPageUrl } from "../item-dialog/marketplace";
import { useNotificationStore } from "../../stores/notification";
import { ThumbnailImage } from "../item-grid/ThumbnailImage";
import { cn } from "../ui/cn";
import { noticeDate } from "./update-state";
import { actAsButton } from "../ui/activate-keys";

type ItemInfo = {
  loading: boolean;
  /** Whether the variation's item is stored; a notice can outlive it. */
  found: boolean;
  thumbnail: Thumbnail | null;
  itemName: string;
  shopName: string;
  variationName: string | null;
  itemUrl: string;
  shopUrl: string;
};

function open(url: string) {
  void openUrl(url).then((result) => {
    if (result.status === "error") console.error(result.error);
  });
}

function useItemInfo(variationId: number): ItemInfo {
  const [info, setInfo] = useState<ItemInfo>({
    loading: true,
    found: false,
    thumbnail: null,
    itemName: "",
    shopName: "",
    variationName: null,
    itemUrl: "",
    shopUrl: "",
  });
  useEffect(() => {
    let live = true;
    setInfo((old) => ({ ...old, loading: true }));
    void commands.getZindoItemByVariationId(variationId).then((result) => {
      if (!live) return;
      if (result.status === "error") console.error(result.error);
      const item = result.status === "ok" ? result.data : null;
      setInfo((old) =>
        item
          ? {
              loading: false,
              found: true,
              thumbnail: item.thumbnailUrl ? { type: "url", value: item.thumbnailUrl } : null,
              itemName: item.name,
              shopName: item.shop.name,
              variationName: item.variations.find((v) => v.id === variationId)?.name ?? null,
              itemUrl: itemPageUrl(item) ?? "",
              shopUrl: shopPageUrl(item) ?? "",
            }
          : { ...old, loading: false, found: false },
      );
    });
    return () => {
      live = false;
    };
  }, [variationId]);
  return info;
}

/** The item's link, or for an item that is not stored the variation's id in plain text. */
function ItemName({ info, variationId, text }: { info: ItemInfo; variationId: number; text: "item" | "shop" }) {
  const unknown = useI18nStore((state) => state.i18n.notification.contents.unknownVariation);
  if (!info.loading && !info.found) return <>{placeholder(unknown, [variationId])}</>;
  return text === "item" ? (
    <TextLink text={info.itemName} url={info.itemUrl} loading={info.loading} />
  ) : (
    <TextLink text={info.shopName} url={info.shopUrl} loading={info.loading} />
  );
}

function TextLink({ text, url, loading }: { text: string; url: string; loading: boolean }) {
  if (loading) return <span className="inline-block h-4 w-18 animate-pulse rounded bg-muted align-middle" />;
  if (!url) return <span>{text}</span>;
  return (
    <a
      href={url}
      className="text-primary underline"
      onClick={(event: MouseEvent) => {
        event.preventDefault();
        event.stopPropagation();
        if (url) open(url);
      }}
    >
      {text}
    </a>
  );
}

function NoticeCard({
  notification,
  icon: Icon,
  info,
  children,
}: {
  notification: Notification;
  icon: LucideIcon;
  info: ItemInfo;
  children: ReactNode;
}) {
  const [read, setRead] = useState(notification.read);
  useEffect(() => setRead(notification.read), [notification.read]);
  const variationId = (notification.content.data as [number, unknown])[0];
  const click = async () => {
    const marked = await commands.markNotificationAsRead(notification.id);
    if (marked.status === "error") console.error(marked.error);
    if (!read) {
      useNotificationStore.getState().markAsReadOne();
      setRead(true);
    }
    const order = await commands.getOrderIdFromVariationId(variationId);
    if (order.status === "error") console.error(order.error);
    if (order.status === "ok" && order.data !== null) open(`https://${ZINDO_ACCOUNT_HOST}/orders/${order.data}`);
    else if (info.itemUrl) open(info.itemUrl);
  };
  return (
    <div
      {...actAsButton(() => void click())}
      data-testid="notification-card"
      data-read={read}
      className={cn(
        "relative flex cursor-pointer flex-row items-center gap-4 rounded-xl border p-4 pb-6",
        !read && "border-primary ring-4 ring-primary/20",
      )}
    >
      <Icon className="size-8 shrink-0 text-primary" strokeWidth={2.5} aria-hidden />
      <div className="size-16 shrink-0">
        {info.loading ? (
          <div className="size-16 animate-pulse rounded bg-muted" />
        ) : (
          <ThumbnailImage thumbnail={info.thumbnail} alt={info.itemName} className="size-16" />
        )}
      </div>
      <div className="flex min-w-0 flex-col gap-1 text-sm">{children}</div>
      <span className="absolute right-3 bottom-1 text-xs text-muted-foreground">
        {noticeDate(notification.createdAt)}
      </span>
    </div>
  );
}

const DOWNLOAD_FAILED_PREFIX = "Download failed: ";

export function NotificationItem({ notification }: { notification: Notification }) {
  const texts = useI18nStore((state) => state.i18n.notification.contents);
  const content = notification.content;
  const variationId =
    content.type === "latestDownloadableAvailable" || content.type === "downloadFailed" ? content.data[0] : null;
  const info = useItemInfo(variationId ?? -1);
  if (content.type === "latestDownloadableAvailable") {
    const t = texts.latestDownloadableAvailable;
    const files = content.data[1].join(", ");
    // Without a stored item the new files are all there is to tell.
    const line =
      info.variationName !== null ? `${info.variationName}: ${files}` : !info.loading && !info.found ? files : null;
    return (
      <NoticeCard notification={notification} icon={Download} info={info}>
        {!info.loading && !info.found ? (
          <p>{placeholder(t.unknownItem, [content.data[0]])}</p>
        ) : (
          <p>
            {t.section1}
            <ItemName info={info} variationId={content.data[0]} text="shop" />
            {t.section2}
            <ItemName info={info} variationId={content.data[0]} text="item" />
            {t.section3}
          </p>
        )}
        {line && (
          <p className="max-w-2/3 truncate text-muted-foreground" title={line}>
            {line}
          </p>
        )}
      </NoticeCard>
    );
  }
  if (content.type === "downloadFailed") {
    const { filename, error } = content.data[1];
    // A failed transfer's text always begins so; anything else failed after the download, while
    // the archive was unpacked, and the user needs the extractor's text rather than a new download.
    const unpacking = !error.startsWith(DOWNLOAD_FAILED_PREFIX);
    const t = unpacking ? texts.extractionFailed : texts.downloadFailed;
    return (
      <NoticeCard notification={notification} icon={CircleAlert} info={info}>
        <p>
          {t.section1}
          <ItemName info={info} variationId={content.data[0]} text="item" />
          {t.section2}
          <b>{filename}</b>
          {t.section3}
          {unpacking && error}
        </p>
        {info.variationName !== null && (
          <p className="max-w-2/3 truncate text-muted-foreground">{info.variationName}</p>
        )}
      </NoticeCard>
    );
  }
  return (
    <div className="rounded-xl border p-4 text-sm" data-testid="notification-card">
      {notification.title ?? ""}
    </div>
  );
}
