// The page's remembered settings (the mapper name, the movement). In local storage a browser that
// refuses storage (disabled, full, private mode) simply gets the fallback, and writes are dropped
// quietly.
export interface SettingsStore {
  get(key: string, fallback: string): string;
  set(key: string, value: string): void;
}

export function makeSettingsStore(storage: () => Storage | null): SettingsStore {
  return {
    get(key, fallback) {
      try {
        const v = storage()?.getItem(key);
        return v ?? fallback;
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      try {
        storage()?.setItem(key, value);
      } catch {
        // nothing to show: the name is simply not remembered
      }
    },
  };
}

// The page's remembered settings. In the desktop host they live in the host's settings file,
// read once at start and written through on each change: the web view files local storage under
// the page's origin, whose loopback port changes at every launch. Elsewhere, local storage.
let current: SettingsStore = makeSettingsStore(() => window.localStorage);

export const settingsStore: SettingsStore = {
  get: (key, fallback) => current.get(key, fallback),
  set: (key, value) => current.set(key, value),
};

interface SettingsReply {
  ok: boolean;
  settings?: Record<string, string>;
  error?: string;
}

// The host's settings as a store: reads from what was loaded, writes go to the host one by one.
// A write the host refuses is logged; the value stays for this session.
export function makeHostSettingsStore(
  loaded: Record<string, string>,
  send: (change: Record<string, string>) => Promise<SettingsReply>,
  log: (line: string) => void,
): SettingsStore {
  const values = new Map(Object.entries(loaded));
  return {
    get: (key, fallback) => values.get(key) ?? fallback,
    set(key, value) {
      if (values.get(key) === value) return;
      values.set(key, value);
      send({ [key]: value })
        .then((r) => {
          if (!r.ok) log(`settings: ${r.error ?? 'not kept'}`);
        })
        .catch((e: unknown) => log(`settings: ${(e as Error)?.message ?? e}`));
    },
  };
}

// Called once at start in the host, before anything reads a setting. Without an answer the page
// keeps local storage for this session.
export async function useHostSettings(fetchJson: <T>(route: string, init?: RequestInit) => Promise<T>, log: (line: string) => void): Promise<void> {
  try {
    const reply = await fetchJson<SettingsReply>('settings');
    if (!reply.ok || !reply.settings) throw new Error(reply.error ?? 'no settings');
    current = makeHostSettingsStore(
      reply.settings,
      (change) => fetchJson<SettingsReply>('settings', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(change) }),
      log,
    );
  } catch (e) {
    log(`settings: could not read the host's settings (${(e as Error)?.message ?? e}); this session keeps them in the page`);
  }
}

export const mapperKey = 'nw.mapper';
export const movementKey = 'nw.movement';

// The remembered movement; the core's starting one until one was chosen.
export function rememberedMovement(store: SettingsStore, start: 'natural' | 'classic' = 'natural'): 'natural' | 'classic' {
  const v = store.get(movementKey, start);
  return v === 'classic' || v === 'natural' ? v : start;
}

export const bombsKey = 'nw.bombs';
export const arcsKey = 'nw.arcs';

// A remembered on/off choice ("on" or "off"); none until the user made one, so that it follows
// the movement until then.
export function rememberedSwitch(store: SettingsStore, key: string): boolean | undefined {
  const v = store.get(key, '');
  return v === 'on' ? true : v === 'off' ? false : undefined;
}

// BeatSaver's upload page. The host's "open" route lets only BeatSaver's own addresses through
// (host/api.h), and this one lies under them.
export const beatSaverUploadUrl = 'https://beatsaver.com/upload';
