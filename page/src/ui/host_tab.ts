// The page in the user's own browser, served by the desktop host because no window could be
// made there. The host runs as long as a page of it is open: this page says it is there every
// few seconds, says goodbye as it goes, and offers to end the host when the user is done.
import { fetchJson, query } from './host';

const everySeconds = 10;

interface AliveReply {
  ok: boolean;
  browser?: boolean;
}

function pageName(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// Asks the host whether it serves a browser; when it does, keeps it company and shows the quit
// button. Returns the undoing of it all.
export async function keepHostCompany(doc: Document): Promise<() => void> {
  const name = pageName();
  const say = (gone: boolean) => `alive?${query(gone ? { page: name, gone: '1' } : { page: name })}`;
  let reply: AliveReply;
  try {
    reply = await fetchJson<AliveReply>(say(false), { method: 'POST' });
  } catch {
    return () => {};
  }
  if (!reply.browser) return () => {};

  const win = doc.defaultView as Window;
  let timer: ReturnType<typeof setInterval> | null = null;
  const beat = () => {
    fetch(say(false), { method: 'POST', cache: 'no-store' }).catch(() => {});
  };
  const startBeating = () => {
    if (timer === null) timer = setInterval(beat, everySeconds * 1000);
  };
  const stopBeating = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const onHide = () => {
    stopBeating();
    navigator.sendBeacon(say(true));
  };
  const onShow = (e: PageTransitionEvent) => {
    if (!e.persisted) return;
    beat();
    startBeating();
  };
  startBeating();
  win.addEventListener('pagehide', onHide);
  win.addEventListener('pageshow', onShow);

  const button = doc.getElementById('quitBtn') as HTMLButtonElement;
  const ended = doc.getElementById('hostEnded') as HTMLElement;
  button.classList.remove('hidden');
  const onQuit = async () => {
    button.disabled = true;
    try {
      await fetchJson(`quit`, { method: 'POST' });
    } catch {
      button.disabled = false;
      return;
    }
    stopBeating();
    ended.classList.remove('hidden');
  };
  button.addEventListener('click', onQuit);
  return () => {
    stopBeating();
    win.removeEventListener('pagehide', onHide);
    win.removeEventListener('pageshow', onShow);
    button.removeEventListener('click', onQuit);
  };
}
