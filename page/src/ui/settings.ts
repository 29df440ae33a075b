// The page's remembered settings (the mapper name, the movement) live in local storage; a browser that refuses storage
// (disabled, full, private mode) simply gets the fallback, and writes are dropped quietly.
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

export const settingsStore = makeSettingsStore(() => window.localStorage);

export const mapperKey = 'nw.mapper';
export const movementKey = 'nw.movement';

// The remembered movement, "natural" unless "classic" was chosen.
export function rememberedMovement(store: SettingsStore): 'natural' | 'classic' {
  return store.get(movementKey, 'natural') === 'classic' ? 'classic' : 'natural';
}

// BeatSaver's upload page. The host's "open" route lets only BeatSaver's own addresses through
// (host/api.h), and this one lies under them.
export const beatSaverUploadUrl = 'https://beatsaver.com/upload';
