// The desktop's save dialog: the page's own folder browser over the host's "fs/places",
// "fs/list" and "fs/mkdir" routes. It lists the places (the maps folder, Documents, Desktop,
// Downloads, every Beat Saber install, the drives), browses folders, makes new ones, warns before
// a zip is replaced, and completes with a save target: a folder, a name, and whether the folder
// is one of the game's custom-levels folders (the host then installs the level unpacked).
import type { HostPrefs } from '../state';
import { el, show } from './dom';
import { fetchJson, query } from './host';
import { iconElement, type IconName } from './icons';

export interface Place {
  name: string;
  path: string;
  kind: 'folder' | 'game' | 'drive';
}

export interface Entry {
  name: string;
  dir: boolean;
  size?: number;
  mtime?: number;
  map?: boolean;
}

// The dialog's result: the folder, the file name to send to the host, and whether the folder is
// a game levels folder.
export interface DesktopTarget {
  dir: string;
  name: string;
  game: boolean;
  // The dialog said the name was taken there and the user saved anyway. Otherwise a level of
  // that name that appears meanwhile (another window's save) is asked about before it is replaced.
  replace: boolean;
}

interface PlacesReply {
  places?: Place[];
  last?: string;
}

// What a save of a name into a folder would do (the host's "fs/target").
interface TargetReply {
  ok: boolean;
  path?: string;
  install?: boolean;
  exists?: boolean;
  error?: string;
}

interface ListReply {
  ok: boolean;
  error?: string;
  path?: string;
  parent?: string;
  entries?: Entry[];
  sep?: string;
  customLevels?: boolean;
}

interface MkdirReply {
  ok: boolean;
  error?: string;
  path?: string;
}

interface BrowserState {
  dir: string;
  places: Place[];
  last: string | undefined;
  entries: Entry[];
  sep: string;
  parent: string | undefined;
  game: boolean | undefined;
}

type MessageKind = '' | 'warn' | 'err' | 'game';

// The nine characters no file name may hold on Windows, each turned into "_".
const unsafeNameChars = /[\\/:*?"<>|]/g;

export function safeFileName(name: string): string {
  return name.replace(unsafeNameChars, '_');
}

export function endsWithZip(name: string): boolean {
  return /\.zip$/i.test(name);
}

export function formatSize(bytes: number): string {
  if (bytes > 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

const groups: [string, Place['kind'], IconName][] = [
  ['Places', 'folder', 'folder'],
  ['Beat Saber', 'game', 'game'],
  ['Drives', 'drive', 'drive'],
];

export class SaveDialog {
  readonly state: BrowserState = {
    dir: '',
    places: [],
    last: undefined,
    entries: [],
    sep: '\\',
    parent: undefined,
    game: undefined,
  };
  private waiting: ((target: DesktopTarget | null) => void) | null = null;
  private placesRequest: Promise<void> | null = null;
  // The dialog only picks a folder: no name, no warnings about one.
  private folderOnly = false;
  // Name hints answered by the host come back late; only the latest one is shown.
  private hintRequests = 0;
  // Each listing asked for outdates the ones asked for before it.
  private listToken = 0;
  // Edits of the path field: a listing that arrives after the user typed leaves the typed text.
  private pathEdits = 0;
  // The name hint on show says Save will replace an item of that name.
  private warnedTaken = false;
  private readonly unwire: (() => void)[] = [];

  // The dialog reads the remembered folder and hands a new one to `remember`, the state's writer.
  constructor(
    private readonly prefs: HostPrefs,
    private readonly remember: (dir: string) => void,
  ) {}

  // Wires the dialog's keys and clicks; `dispose` takes them off again.
  attach(): this {
    const on = <K extends keyof HTMLElementEventMap>(target: HTMLElement | Document, type: K, handler: (e: HTMLElementEventMap[K]) => void) => {
      target.addEventListener(type, handler as EventListener);
      this.unwire.push(() => target.removeEventListener(type, handler as EventListener));
    };
    const fb = el('fb');
    const fbPath = el<HTMLInputElement>('fbPath');
    const fbName = el<HTMLInputElement>('fbName');
    on(el('fbCancel'), 'click', () => this.closeBrowser(null));
    on(fb, 'mousedown', (e) => {
      if (e.target === fb) this.closeBrowser(null);
    });
    on(document, 'keydown', (e) => {
      if (e.key === 'Escape' && this.isOpen) {
        e.preventDefault();
        this.closeBrowser(null);
      }
    });
    on(el('fbUp'), 'click', () => {
      if (this.state.parent) void this.openFolder(this.state.parent);
    });
    on(fbPath, 'input', () => {
      this.pathEdits++;
    });
    on(fbPath, 'keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        void this.openFolder(fbPath.value.trim());
      }
    });
    on(fbName, 'input', () => this.updateNameHint());
    on(fbName, 'keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        this.save();
      }
    });
    on(el('fbNew'), 'click', () => this.newFolderRow());
    on(el('fbSave'), 'click', () => this.save());
    return this;
  }

  dispose(): void {
    for (const off of this.unwire.splice(0)) off();
    this.closeBrowser(null);
  }

  get isOpen(): boolean {
    return !el('fb').classList.contains('hidden');
  }

  // The host's places, once per page life; the save folder starts as the host's remembered one.
  loadPlaces(): Promise<void> {
    if (this.state.places.length) return Promise.resolve();
    this.placesRequest ??= fetchJson<PlacesReply>('fs/places')
      .then((r) => {
        this.state.places = Array.isArray(r.places) ? r.places : [];
        this.state.last = r.last ?? '';
        if (!this.prefs.saveDir) this.remember(this.state.last || this.state.places[0]?.path || '');
        this.showSaveTo();
      })
      .finally(() => {
        this.placesRequest = null;
      });
    return this.placesRequest;
  }

  showSaveTo(): void {
    show('saveTo', true);
    const path = el('saveToPath');
    // A long path is cut in its middle: its start says where it is, and the folder's own name at
    // its end is always whole.
    const dir = this.prefs.saveDir || '';
    const cut = Math.max(dir.lastIndexOf('/', dir.length - 2), dir.lastIndexOf('\\', dir.length - 2)) + 1;
    const head = document.createElement('span');
    head.className = 'head';
    head.textContent = dir ? dir.slice(0, cut) : '—';
    const tail = document.createElement('span');
    tail.className = 'tail';
    tail.textContent = dir.slice(cut);
    path.replaceChildren(head, tail);
    path.title = dir;
  }

  // Opens the dialog and completes with a target, or with nothing when it is cancelled. Fails
  // only when the places cannot be loaded.
  // `folderOnly`: only a folder is chosen (the "Save to" row's Change…), so there is no name field.
  async chooseSaveTarget(name: string, title = 'Save map', folderOnly = false): Promise<DesktopTarget | null> {
    await this.loadPlaces();
    this.closeBrowser(null); // an earlier caller still waiting gets nothing
    this.folderOnly = folderOnly;
    el('fbTitle').textContent = title;
    const fbName = el<HTMLInputElement>('fbName');
    fbName.value = name;
    fbName.classList.toggle('hidden', folderOnly);
    el('fbSave').textContent = folderOnly ? 'Use this folder' : 'Save here';
    show('fb', true);
    const result = new Promise<DesktopTarget | null>((resolve) => {
      this.waiting = resolve;
    });
    const start = this.prefs.saveDir || this.state.places[0]?.path || '';
    if (start) {
      void this.openFolder(start);
    } else {
      this.renderList();
      this.renderPlaces();
      this.showBrowserMessage('Type a folder path above and press Enter.');
    }
    if (!folderOnly) {
      fbName.focus();
      fbName.select();
    }
    return result;
  }

  closeBrowser(result: DesktopTarget | null): void {
    show('fb', false);
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.(result);
  }

  renderPlaces(): void {
    const side = el('fbSide');
    side.replaceChildren();
    for (const [label, kind, icon] of groups) {
      const members = this.state.places.filter((p) => p.kind === kind);
      if (!members.length) continue;
      const heading = document.createElement('div');
      heading.className = 'grp';
      heading.textContent = label;
      side.append(heading);
      for (const p of members) {
        const b = document.createElement('button');
        b.type = 'button';
        b.append(iconElement(icon), p.name);
        b.title = p.path;
        b.className = [kind === 'game' ? 'game' : '', p.path === this.state.dir ? 'on' : ''].filter(Boolean).join(' ');
        b.addEventListener('click', () => void this.openFolder(p.path));
        side.append(b);
      }
    }
  }

  async openFolder(path: string): Promise<void> {
    const token = ++this.listToken;
    const edits = this.pathEdits;
    this.showBrowserMessage('Opening…');
    let r: ListReply;
    try {
      r = await fetchJson<ListReply>(`fs/list?${query({ path })}`);
    } catch (e) {
      r = { ok: false, error: (e as Error).message };
    }
    if (token !== this.listToken) return;
    const fbPath = el<HTMLInputElement>('fbPath');
    // What the user typed while this listing was on its way stays for their Enter.
    const typed = edits !== this.pathEdits;
    if (!r.ok) {
      this.showBrowserMessage(`Can’t open that folder: ${r.error ?? ''}`, 'err');
      if (!typed) fbPath.value = this.state.dir;
      return;
    }
    const s = this.state;
    s.dir = r.path ?? path;
    s.parent = r.parent ?? '';
    s.entries = Array.isArray(r.entries) ? r.entries : [];
    if (r.sep) s.sep = r.sep;
    s.game = !!r.customLevels;
    if (!typed) {
      fbPath.value = s.dir;
      fbPath.scrollLeft = fbPath.scrollWidth;
    }
    el<HTMLButtonElement>('fbUp').disabled = !s.parent;
    this.renderList();
    this.renderPlaces();
    this.updateNameHint();
  }

  private renderList(): void {
    const list = el('fbList');
    list.replaceChildren();
    if (!this.state.entries.length) {
      const empty = document.createElement('div');
      empty.className = 'fb-empty';
      empty.textContent = 'Empty folder — saving here is fine.';
      list.append(empty);
      return;
    }
    const here = this.state.dir.replace(/[\\/]+$/, '');
    for (const entry of this.state.entries) {
      const row = document.createElement('button');
      row.type = 'button';
      row.className = entry.dir ? 'fb-item' : 'fb-item file';
      const icon = document.createElement('span');
      icon.className = 'ico';
      icon.append(iconElement(entry.dir ? (entry.map ? 'map' : 'folder') : 'zip'));
      const name = document.createElement('span');
      name.className = 'nm';
      name.textContent = entry.name;
      const detail = document.createElement('span');
      detail.className = 'dt';
      detail.textContent = entry.dir ? (entry.map ? 'map' : '') : formatSize(entry.size ?? 0);
      row.append(icon, name, detail);
      if (entry.dir) {
        row.title = 'Open';
        row.addEventListener('click', () => void this.openFolder(here + this.state.sep + entry.name));
      } else {
        row.addEventListener('click', () => {
          for (const other of list.querySelectorAll('.fb-item.sel')) other.classList.remove('sel');
          row.classList.add('sel');
          el<HTMLInputElement>('fbName').value = entry.name;
          this.updateNameHint();
        });
      }
      list.append(row);
    }
  }

  updateNameHint(): void {
    const asked = ++this.hintRequests;
    this.warnedTaken = false;
    if (this.folderOnly && !this.state.game) {
      this.showBrowserMessage('');
      return;
    }
    if (this.state.game) {
      this.showBrowserMessage('Beat Saber folder: the map is installed unzipped, ready to play in-game.', 'game');
      // The host names the level's folder; it says whether one of that name is already there.
      const name = el<HTMLInputElement>('fbName').value.trim();
      if (!name || this.folderOnly) return;
      fetchJson<TargetReply>(`fs/target?${query({ dir: this.state.dir, name })}`)
        .then((t) => {
          if (asked !== this.hintRequests || !this.state.game || !t.ok || !t.exists || !t.path) return;
          const folder = t.path.split(this.state.sep).pop() ?? name;
          this.showBrowserMessage(`“${folder}” is already in Beat Saber — Save will replace it.`, 'warn');
          this.warnedTaken = true;
        })
        .catch(() => {
          // the plain install message stays
        });
      return;
    }
    let name = el<HTMLInputElement>('fbName').value.trim();
    if (!endsWithZip(name)) name += '.zip';
    const lower = name.toLowerCase();
    const taken = this.state.entries.some((e) => !e.dir && e.name.toLowerCase() === lower);
    if (taken) this.showBrowserMessage(`“${name}” already exists here — Save will replace it.`, 'warn');
    else this.showBrowserMessage('');
    this.warnedTaken = taken;
  }

  showBrowserMessage(text: string, kind: MessageKind = ''): void {
    const msg = el('fbMsg');
    msg.textContent = text;
    msg.className = kind ? `fb-msg ${kind}` : 'fb-msg';
  }

  // A row with a name field at the top of the list; it is finished once: Enter or leaving the
  // field makes the folder, Escape drops it (and leaves the dialog open).
  private newFolderRow(): void {
    const list = el('fbList');
    list.querySelector('.fb-new')?.remove();
    const row = document.createElement('div');
    row.className = 'fb-item sel fb-new';
    const icon = document.createElement('span');
    icon.className = 'ico';
    icon.append(iconElement('folder'));
    const input = document.createElement('input');
    input.type = 'text';
    input.value = 'New folder';
    input.spellcheck = false;
    row.append(icon, input);
    list.prepend(row);
    list.scrollTop = 0;
    input.focus();
    input.select();
    let finished = false;
    const finish = (name: string | null) => {
      if (finished) return;
      finished = true;
      el<HTMLInputElement>('fbName').focus();
      void this.makeFolder(name === null ? '' : name.trim());
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        finish(input.value);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation(); // only the new folder is cancelled, not the dialog
        finish(null);
      }
    });
    input.addEventListener('blur', () => finish(input.value));
  }

  private async makeFolder(name: string): Promise<void> {
    const dir = this.state.dir;
    if (!name) {
      await this.openFolder(dir);
      return;
    }
    let r: MkdirReply;
    try {
      r = await fetchJson<MkdirReply>(`fs/mkdir?${query({ path: dir, name })}`, { method: 'POST' });
    } catch (e) {
      r = { ok: false, error: (e as Error).message };
    }
    if (r.ok && r.path) {
      await this.openFolder(r.path);
      return;
    }
    await this.openFolder(dir);
    this.showBrowserMessage(`Couldn’t make the folder: ${r.error ?? ''}`, 'err');
  }

  private save(): void {
    const name = safeFileName(el<HTMLInputElement>('fbName').value.trim()) || (this.folderOnly ? 'map.zip' : '');
    if (!name) {
      this.showBrowserMessage('Give the file a name.', 'err');
      return;
    }
    const game = !!this.state.game;
    this.remember(this.state.dir);
    this.showSaveTo();
    this.closeBrowser({ dir: this.state.dir, game, name: game || endsWithZip(name) ? name : `${name}.zip`, replace: this.warnedTaken });
  }
}
