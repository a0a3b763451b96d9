// The reads that start when the main module loads, before the first screen renders. They do not
// wait for each other; the language follows the preference once it has been read.
import { useI18nStore } from "../i18n/store";
import { loadSkipFileDownloadState, useDownloadManagerStore } from "./download-manager";
import { useNotificationStore } from "./notification";
import { usePreferenceStore } from "./preference";

export function startStores(): Promise<unknown> {
  const notifications = useNotificationStore.getState();
  return Promise.all([
    loadSkipFileDownloadState(),
    useDownloadManagerStore.getState().refreshImportedItems(),
    notifications.refreshNotifications(),
    notifications.checkAppUpdateAvailable(),
    usePreferenceStore
      .getState()
      .fetchPreference()
      .finally(() => {
        const preference = usePreferenceStore.getState().preference;
        useI18nStore.getState().setLanguage(preference?.language ?? "en-US");
      }),
  ]);
}
