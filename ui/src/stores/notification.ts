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
  /** A newer release this build cannot verify (so none is offered), by its version. */
  unverifiableUpdate: string | null;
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
  unverifiableUpdate: null,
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
    // Why nothing is offered when this build could not verify a release it found.
    const state = await commands.getUpdateState();
    if (state.status === "error") {
      console.error(state.error);
      return;
    }
    set({ unverifiableUpdate: !state.data.canVerify && state.data.version !== null ? state.data.version : null });
  },
  updateNewNotificationAmount: () => {
    const { notifications, readAmount, appUpdateAvailable } = get();
    set({ newNotificationAmount: badgeCount(notifications, readAmount, appUpdateAvailable) });
  },
}));
