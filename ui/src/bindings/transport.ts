// The one channel to the native side (docs/bridge.md). In the window the WebKit script message
// handler carries commands and the native side pushes events through window.__quorvelEvent; in
// serve mode commands are POST /ipc/<command> and events a server-sent stream on /events.
// Nothing else in the interface speaks to either directly: it goes through `commands` and
// `events` (generated.ts) and the framework facilities (framework.ts).

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

export type Envelope = { status: "ok"; data: unknown } | { status: "error"; error: unknown };

/** What a subscriber receives: the event's name, its subscription id and its payload. */
export type EventRecord<T> = { event: string; id: number; payload: T };
export type EventCallback<T> = (event: EventRecord<T>) => void;
export type UnlistenFn = () => void;

export interface TypedEvent<T> {
  /** Subscribes to the event; completes with the function that ends the subscription. */
  listen(handler: EventCallback<T>): Promise<UnlistenFn>;
  /** Like listen, ending the subscription after the first delivery. */
  once(handler: EventCallback<T>): Promise<UnlistenFn>;
  /** Delivers the payload to every subscriber of this page under the event's name. */
  emit(payload: T): Promise<void>;
}

type EventDispatch = (name: string, payload: unknown) => void;

interface Channel {
  call(command: string, args: unknown): Promise<Envelope>;
  /** Starts delivering native events of this name to `dispatch` (idempotent). */
  watch(name: string, dispatch: EventDispatch): void;
  assetUrl(path: string): string;
}

interface WebKitHandler {
  postMessage(message: { command: string; args: unknown }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quorvel?: WebKitHandler } };
    __quorvelSetEventHandler?: (handler: (name: string, payload: unknown) => void) => void;
  }
}

/** A native answer that is not an envelope: the call machinery failed, which callers cannot handle. */
export class BridgeError extends Error {
  override name = "BridgeError";
}

function parsedText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new BridgeError(`the native answer is not JSON: ${text.slice(0, 200)}`);
  }
}

/** The window's bridge answers the envelope as JSON text (one block to copy between processes);
 * serve mode's body is parsed by fetch. */
function asEnvelope(value: unknown): Envelope {
  const parsed: unknown = typeof value === "string" ? parsedText(value) : value;
  if (typeof parsed === "object" && parsed !== null && "status" in parsed) {
    const status = (parsed as { status: unknown }).status;
    if (status === "ok") return { status, data: (parsed as { data?: unknown }).data ?? null };
    if (status === "error") return { status, error: (parsed as { error?: unknown }).error ?? null };
  }
  throw new BridgeError(`unexpected answer from the native side: ${String(value).slice(0, 200)}`);
}

function webkitChannel(handler: WebKitHandler): Channel {
  let registered = false;
  return {
    async call(command, args) {
      return asEnvelope(await handler.postMessage({ command, args }));
    },
    watch(_name, d) {
      if (registered) return;
      // The page script queued whatever arrived before the interface was ready; it hands that
      // over in order, then every later event directly.
      if (!window.__quorvelSetEventHandler) throw new BridgeError("the window's event script is missing");
      window.__quorvelSetEventHandler(d);
      registered = true;
    },
    assetUrl(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };
}

function httpChannel(base: string): Channel {
  let source: EventSource | undefined;
  const watched = new Set<string>();
  return {
    async call(command, args) {
      const response = await fetch(`${base}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
        credentials: "same-origin",
      });
      if (!response.ok) throw new BridgeError(`IPC ${command}: HTTP ${response.status} ${await response.text()}`);
      return asEnvelope(await response.json());
    },
    watch(name, dispatch) {
      if (watched.has(name)) return;
      watched.add(name);
      source ??= new EventSource(`${base}/events`, { withCredentials: true });
      source.addEventListener(name, (message) => {
        const data = (message as MessageEvent<string>).data;
        let payload: unknown;
        try {
          payload = JSON.parse(data);
        } catch {
          console.error(`event ${name}: payload is not JSON`, data);
          return;
        }
        dispatch(name, payload);
      });
    },
    assetUrl(path) {
      return `${base}/asset/${encodeURIComponent(path)}`;
    },
  };
}

function pickChannel(): Channel {
  const handler = typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.quorvel;
  return handler ? webkitChannel(handler) : httpChannel("");
}

let channel: Channel | undefined;
function active(): Channel {
  channel ??= pickChannel();
  return channel;
}

/**
 * Calls a native command. Completes with the envelope the native side answered, so an error the
 * command reports is a value; only a failure of the channel itself (a page-side exception) throws.
 */
export async function invoke<T, E>(command: string, args: Record<string, unknown>): Promise<Result<T, E>> {
  return (await active().call(command, args)) as Result<T, E>;
}

// Subscribers by event name; a subscription id is unique for the page's life.
const subscribers = new Map<string, Map<number, EventCallback<unknown>>>();
let nextSubscription = 1;

function dispatch(name: string, payload: unknown): void {
  const handlers = subscribers.get(name);
  if (!handlers) return;
  for (const [id, handler] of [...handlers]) {
    // One that unsubscribed during this delivery is not called any more.
    if (!handlers.has(id)) continue;
    try {
      handler({ event: name, id, payload });
    } catch (error) {
      console.error(`handler of ${name} failed`, error);
    }
  }
}

/** Subscribes to any event by name: the typed events and the framework's window events. */
export async function listenEvent<T>(name: string, handler: EventCallback<T>, once = false): Promise<UnlistenFn> {
  const id = nextSubscription++;
  let handlers = subscribers.get(name);
  if (!handlers) {
    handlers = new Map();
    subscribers.set(name, handlers);
  }
  const unlisten = () => {
    handlers.delete(id);
  };
  handlers.set(id, (event) => {
    if (once) unlisten();
    handler(event as EventRecord<T>);
  });
  active().watch(name, dispatch);
  return unlisten;
}

export async function emitEvent(name: string, payload: unknown): Promise<void> {
  dispatch(name, payload);
}

export function typedEvent<T>(name: string): TypedEvent<T> {
  return {
    listen: (handler) => listenEvent(name, handler),
    once: (handler) => listenEvent(name, handler, true),
    emit: (payload) => emitEvent(name, payload),
  };
}

/** The URL under which the webview loads a local file (the asset protocol). */
export function assetUrl(path: string): string {
  return active().assetUrl(path);
}
