// "/notification": the notifications, newest first.
import { Bell } from "lucide-react";

import { ScreenHeader } from "../components/ScreenHeader";
import { useI18nStore } from "../i18n/store";
import { useNotificationStore } from "../stores/notification";

export function NotificationScreen() {
  const texts = useI18nStore((state) => state.i18n.notification);
  const count = useNotificationStore((state) => state.notifications.length);
  return (
    <div className="flex flex-col gap-4 pt-8">
      <ScreenHeader icon={Bell} title={texts.self} />
      <p className="text-center text-sm text-muted-foreground">
        {count === 0 ? texts.footer.noNotifications : texts.footer.noPreviousNotifications}
      </p>
    </div>
  );
}
