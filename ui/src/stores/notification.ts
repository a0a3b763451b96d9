// `useNotificationStore`: the notifications and the sidebar badge's count.
import { create } from "zustand";

import { commands, type Notification } from "../bindings";

/** Unread notifications not yet marked in this interface (never below 0), plus one for an update. */
export function badgeCount(
  notifications: readonly Notification[],
  readAmount: number,
  appUpdateAvailable: boolean,
): number {
  const unread = notifications.filter((n) => !n.read).length;
  return Math.max(0, unread - readAmount) + (appUpdateAvailable ? 1 : 0);
}

type NotificationState = {
  notifications: Notification[];
  readAmount: number;
  appUpdateAvailable: boolean;
  newNotificationAmount: number;
  refreshNotifications: () => Promise<void>;
  markAsReadOne: () => void;
  checkAppUpdateAvailable: () => Promise<void>;
  updateNewNotificationAmount: () => void;
};

export const useNotificationStore = create<NotificationState>()((set, get) => ({
  notifications: [],
  readAmount: 0,
  appUpdateAvailable: false,
  newNotificationAmount: 0,
  refreshNotifications: async () => {
    const result = await commands.getNotifications();
    if (result.status === "error") console.error(result.error);
    set({ notifications: result.status === "ok" ? result.data : [], readAmount: 0 });
    get().updateNewNotificationAmount();
  },
  markAsReadOne: () =>
    set((state) => ({ readAmount: state.readAmount + 1, newNotificationAmount: state.newNotificationAmount - 1 })),
  checkAppUpdateAvailable: async () => {
    const result = await commands.checkForUpdate();
    if (result.status === "error") {
      console.error(result.error);
      return;
    }
    if (result.data)
      set((state) => ({ appUpdateAvailable: true, newNotificationAmount: state.newNotificationAmount + 1 }));
    else set({ appUpdateAvailable: false });
  },
  updateNewNotificationAmount: () => {
    const { notifications, readAmount, appUpdateAvailable } = get();
    set({ newNotificationAmount: badgeCount(notifications, readAmount, appUpdateAvailable) });
  },
}));
