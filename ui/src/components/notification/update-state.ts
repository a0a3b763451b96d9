// What the update dialog shows, from the download's progress and how its task ended. Progress
// events reach 1 before the package is verified, so "completed" and the install button wait for
// the task itself to end "Completed"; a download that ends any other way (a bad signature, a host
// that failed, a refused start) is a failure the dialog shows instead of waiting on.
import type { TaskStatus } from "../../bindings";

export type UpdateView = { completed: boolean; failed: boolean; installEnabled: boolean; percentage: number };

/** `outcome`: how the task ended, "Failed" too when the download could not start or be followed. */
export function updateView(percentage: number, outcome: TaskStatus | null): UpdateView {
  const completed = outcome === "Completed";
  const failed = outcome === "Failed" || outcome === "Cancelled";
  return {
    completed,
    failed,
    installEnabled: completed,
    percentage: completed ? 100 : Math.min(100, Math.max(0, percentage)),
  };
}

/** The notice's date in the local zone: "YYYY/MM/DD HH:mm" in both languages. */
export function noticeDate(createdAt: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return "";
  return date
    .toLocaleString("ja-JP", {
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      hour12: false,
    })
    .replace(",", "");
}
