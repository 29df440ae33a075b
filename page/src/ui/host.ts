// The desktop host, when there is one: the window's page carries the flag NW_DESKTOP, and only
// then does the page talk to the host's routes. In a plain browser nothing is ever requested.
declare global {
  interface Window {
    NW_DESKTOP?: unknown;
  }
}

export const isDesktop: boolean = typeof window !== 'undefined' && !!window.NW_DESKTOP;

const maxLogChars = 4000;

// One line into the host's log; failures are ignored so that logging never adds an error.
export function hostLog(text: string): void {
  if (!isDesktop) return;
  try {
    fetch('log', { method: 'POST', body: String(text).slice(0, maxLogChars) }).catch(() => {});
  } catch {
    // ignored
  }
}

// A failed asynchronous operation as the log's "rejection: " line: its stack, else its message,
// else the reason itself. Flows that catch a failure to show it still log it this way.
export function logRejection(reason: unknown): void {
  const r = reason as { stack?: string; message?: string } | undefined;
  hostLog(`rejection: ${r?.stack || r?.message || String(reason)}`);
}

// Uncaught errors and failed asynchronous operations reach the host's log.
export function forwardFailures(target: Window): () => void {
  if (!isDesktop) return () => {};
  const onError = (e: ErrorEvent) => {
    const file = e.filename ? e.filename.split('/').pop() : '';
    hostLog(`error: ${e.message} @ ${file ?? ''}:${e.lineno || ''}`);
  };
  const onRejection = (e: PromiseRejectionEvent) => logRejection(e.reason);
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

// One request to a host route (relative to the page's own address), its reply read as JSON. The
// host's plain errors (404, 405, 500) fail with their text.
export async function fetchJson<T>(route: string, init?: RequestInit): Promise<T> {
  const res = await fetch(route, { cache: 'no-store', ...init });
  if (!res.ok) {
    const text = (await res.text().catch(() => '')).trim();
    throw new Error(text || `${res.status} ${res.statusText}`.trim());
  }
  return (await res.json()) as T;
}

// A query string with every value URL-encoded.
export function query(values: Record<string, string>): string {
  return new URLSearchParams(values).toString();
}
