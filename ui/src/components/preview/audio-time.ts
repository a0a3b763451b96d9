// The audio player's time texts and volume icon choice.

/** "m:ss", or "h:mm:ss" from one hour on; negative fields read 0. */
export function formatPlaybackTime(seconds: number): string {
  const t = Number.isFinite(seconds) ? seconds : 0;
  const hours = Math.max(0, Math.floor(t / 3600));
  const minutes = Math.max(0, Math.floor((t % 3600) / 60));
  const secs = Math.max(0, Math.floor(t % 60));
  const pad = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(secs)}` : `${minutes}:${pad(secs)}`;
}

export type VolumeLevel = "muted" | "high" | "medium" | "low";

export function volumeLevel(volume: number, muted: boolean): VolumeLevel {
  if (muted || volume <= 0) return "muted";
  if (volume >= 0.6) return "high";
  if (volume >= 0.2) return "medium";
  return "low";
}
