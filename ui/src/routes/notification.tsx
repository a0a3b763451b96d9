// "/notification": the notifications, newest first, with the update card above them.
import { Bell, MailOpen } from "lucide-react";

import { Button } from "../components/ui/button";
import { NotificationItem } from "../components/notification/NotificationItem";
import { UpdateCard } from "../components/notification/UpdateCard";
import { commands } from "../bindings";
import { placeholder } from "../i18n/catalogue";
import { useI18nStore } from "../i18n/store";
import { useNotificationStore } from "../stores/notification";

export function NotificationScreen() {
  const texts = useI18nStore((state) => state.i18n.notification);
  const notifications = useNotificationStore((state) => state.notifications);
  const amount = useNotificationStore((state) => state.newNotificationAmount);
  const updateAvailable = useNotificationStore((state) => state.appUpdateAvailable);
  const unverifiable = useNotificationStore((state) => state.unverifiableUpdate);
  const markAllDisabled = amount === 0 || (updateAvailable && amount <= 1);

  const markAll = async () => {
    const result = await commands.markAllNotificationsAsRead();
    if (result.status === "error") console.error(result.error);
    await useNotificationStore.getState().refreshNotifications();
  };

  return (
    <div className="mx-auto flex h-full w-full max-w-4xl flex-col gap-4 px-4 pt-8">
      <div className="flex items-center justify-between">
        <h1 className="flex items-center gap-2 text-xl">
          <Bell aria-hidden />
          {texts.self}
        </h1>
        <Button variant="outline" disabled={markAllDisabled} onClick={() => void markAll()} data-testid="mark-all-read">
          <MailOpen />
          {texts.markAllAsRead}
        </Button>
      </div>
      <hr />
      {!updateAvailable && unverifiable !== null && (
        <p className="rounded-xl border p-4 text-sm text-muted-foreground" data-testid="update-unverifiable">
          {placeholder(texts.update.unverifiable, [unverifiable])}
        </p>
      )}
      {updateAvailable && (
        <>
          <UpdateCard />
          <hr className="mx-auto w-full max-w-64" />
        </>
      )}
      <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-auto pb-8">
        {notifications.map((notification) => (
          <NotificationItem key={notification.id} notification={notification} />
        ))}
        <p className="pt-2 text-center text-sm text-muted-foreground">
          {notifications.length === 0 ? texts.footer.noNotifications : texts.footer.noPreviousNotifications}
        </p>
      </div>
    </div>
  );
}
