// A player for the selected sound file, streamed through the asset protocol (ranges let it seek).
import { FileHeadphone, Pause, Play, Repeat1, Volume, Volume1, Volume2, VolumeX } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { commands, type DirEntry } from "../../bindings";
import { convertFileSrc } from "../../bindings/framework";
import { cn } from "../ui/cn";
import { formatPlaybackTime, volumeLevel } from "./audio-time";
import { useLatestAnswer } from "./use-latest-answer";

const VOLUME_ICONS = { muted: VolumeX, high: Volume2, medium: Volume1, low: Volume } as const;

export function AudioPlayer({ id, workdir, entry }: { id: string; workdir: string[]; entry: DirEntry }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [fileName, setFileName] = useState(entry.name);
  const [paused, setPaused] = useState(true);
  const [elapsed, setElapsed] = useState(0);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(0.5);
  const [muted, setMuted] = useState(false);
  const [repeat, setRepeat] = useState(false);

  const key = JSON.stringify([id, workdir, entry.name]);
  useLatestAnswer(
    key,
    async () => {
      setFileName(entry.name);
      setPaused(true);
      setElapsed(0);
      setDuration(0);
      setRepeat(false);
      audio.current?.pause();
      return commands.resolveAbsolutePath(id, workdir, entry.name);
    },
    (r) => {
      // A failed lookup keeps whatever sound was there before.
      if (r.status === "ok") setSrc(convertFileSrc(r.data));
      else console.error(r.error);
    },
  );

  useEffect(() => {
    if (audio.current) {
      audio.current.volume = volume;
      audio.current.muted = muted;
    }
  }, [volume, muted]);

  if (!src) return null;
  const VolumeIcon = VOLUME_ICONS[volumeLevel(volume, muted)];
  const togglePlay = () => {
    const element = audio.current;
    if (!element) return;
    if (paused) void element.play().catch((e: unknown) => console.error(e));
    else element.pause();
    setPaused(!paused);
  };
  return (
    <div data-testid="audio-player" className="flex flex-col gap-2 py-2">
      <audio
        ref={audio}
        src={src}
        onLoadedMetadata={(e) => {
          setDuration(e.currentTarget.duration);
          e.currentTarget.currentTime = 0;
          e.currentTarget.volume = volume;
        }}
        onTimeUpdate={(e) => setElapsed(e.currentTarget.currentTime)}
        onEnded={(e) => {
          if (repeat) {
            e.currentTarget.currentTime = 0;
            void e.currentTarget.play().catch((error: unknown) => console.error(error));
          } else {
            setPaused(true);
            setElapsed(0);
          }
        }}
      />
      <div className="flex flex-col items-center gap-1">
        <FileHeadphone size={64} className="text-muted-foreground" aria-hidden />
        <p className="font-bold break-all">{fileName}</p>
      </div>
      <input
        type="range"
        aria-label="seek"
        min={0}
        max={1000}
        value={duration > 0 ? (elapsed / duration) * 1000 : 0}
        onChange={(e) => {
          const t = (Number(e.target.value) / 1000) * duration;
          if (audio.current) audio.current.currentTime = t;
          setElapsed(t);
        }}
        className="w-full accent-primary"
      />
      <div className="flex justify-between text-xs text-muted-foreground">
        <span data-testid="elapsed">{formatPlaybackTime(elapsed)}</span>
        <span data-testid="remaining">-{formatPlaybackTime(duration - elapsed)}</span>
      </div>
      <div className="grid grid-cols-3 items-center">
        <div className="flex items-center gap-1">
          <button
            type="button"
            aria-label="mute"
            onClick={() => setMuted(!muted)}
            className="rounded-md p-1 hover:bg-accent"
          >
            <VolumeIcon className="size-4" />
          </button>
          <input
            type="range"
            aria-label="volume"
            min={0}
            max={100}
            value={volume * 100}
            onChange={(e) => {
              setVolume(Number(e.target.value) / 100);
              setMuted(false);
            }}
            className="w-full min-w-0 accent-primary"
          />
        </div>
        <div className="flex justify-center">
          <button
            type="button"
            aria-label={paused ? "play" : "pause"}
            onClick={togglePlay}
            className="flex size-12 items-center justify-center rounded-full bg-primary text-primary-foreground"
          >
            {paused ? <Play className="size-5" /> : <Pause className="size-5" />}
          </button>
        </div>
        <div className="flex justify-end">
          <button
            type="button"
            aria-label="repeat"
            aria-pressed={repeat}
            onClick={() => setRepeat(!repeat)}
            className={cn("rounded-md p-1 hover:bg-accent", repeat && "text-primary")}
          >
            <Repeat1 className="size-4" />
          </button>
        </div>
      </div>
    </div>
  );
}
