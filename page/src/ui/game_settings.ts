// What the game reads besides the notes, in the Export panel: the shown difficulty's note jump
// speed and offset, the song's menu preview (set from the playhead, heard with Preview) and the
// environment. The bounds and the environments' names are the core's.
import type { App } from './app';
import { changeGame } from './changes';
import { el } from './dom';
import { formatClock } from './format';

// The preview heard by Preview stops after its length unless the user stopped or moved it first.
let previewStop: number | null = null;

export function renderGameSettings(app: App): void {
  const { S } = app;
  const tab = S.shown.tab;
  const map = S.shown.maps?.[tab];
  el('jumpFor').textContent = map ? app.core.difficultyLabel(tab) : '—';
  const njs = el<HTMLInputElement>('njsIn');
  const offset = el<HTMLInputElement>('offsetIn');
  // A field being typed in keeps what is typed.
  if (document.activeElement !== njs) njs.value = map ? String(map.njs) : '';
  if (document.activeElement !== offset) offset.value = map ? String(map.njsOffset ?? 0) : '';
  const start = S.game.previewStart ?? S.song.A?.preview;
  el('previewAt').textContent = start === undefined ? '—' : `${formatClock(start)}${S.game.previewStart === null ? ' (auto)' : ''}`;
  const length = el<HTMLInputElement>('previewLen');
  if (document.activeElement !== length) length.value = String(S.game.previewLength);
  el<HTMLSelectElement>('envSel').value = S.game.environment;
}

// A number typed into a field, within its bounds; null when it is no number.
function bounded(input: HTMLInputElement, range: { min: number; max: number }): number | null {
  const v = Number(input.value);
  if (input.value.trim() === '' || !Number.isFinite(v)) return null;
  return Math.min(range.max, Math.max(range.min, v));
}

export function wireGameSettings(app: App): () => void {
  const { S } = app;
  const { constants } = app.core;
  const njs = el<HTMLInputElement>('njsIn');
  const offset = el<HTMLInputElement>('offsetIn');
  const length = el<HTMLInputElement>('previewLen');
  const env = el<HTMLSelectElement>('envSel');
  for (const [input, range] of [
    [njs, constants.njs],
    [offset, constants.njsOffset],
    [length, constants.previewLength],
  ] as const) {
    input.min = String(range.min);
    input.max = String(range.max);
  }
  env.innerHTML = constants.environments.map((n) => `<option value="${n}">${n.replace(/Environment$/, '')}</option>`).join('');
  const listeners: [HTMLElement, string, () => void][] = [
    [
      njs,
      'change',
      () => {
        const v = bounded(njs, constants.njs);
        if (v !== null) changeGame(app, {}, { name: S.shown.tab, njs: v });
        njs.value = String(S.shown.maps?.[S.shown.tab]?.njs ?? '');
      },
    ],
    [
      offset,
      'change',
      () => {
        const v = bounded(offset, constants.njsOffset);
        if (v !== null) changeGame(app, {}, { name: S.shown.tab, njsOffset: v });
        offset.value = String(S.shown.maps?.[S.shown.tab]?.njsOffset ?? 0);
      },
    ],
    [
      length,
      'change',
      () => {
        const v = bounded(length, constants.previewLength);
        if (v !== null) changeGame(app, { previewLength: v });
        renderGameSettings(app);
      },
    ],
    [env, 'change', () => changeGame(app, { environment: env.value })],
    [
      el('previewSet'),
      'click',
      () => {
        changeGame(app, { previewStart: app.views.playheadTime() });
        renderGameSettings(app);
      },
    ],
    [
      el('previewPlay'),
      'click',
      () => {
        const start = S.game.previewStart ?? S.song.A?.preview ?? 0;
        app.clock.cancel(previewStop);
        app.views.seek(start);
        app.views.play();
        const from = S.playback.startAt;
        previewStop = app.clock.after(S.game.previewLength * 1000, () => {
          previewStop = null;
          // Only the playback Preview started: a seek or a new play since then is the user's.
          if (S.playback.playing && S.playback.startAt === from) app.views.stop();
        });
      },
    ],
  ];
  for (const [target, type, run] of listeners) target.addEventListener(type, run);
  return () => {
    app.clock.cancel(previewStop);
    for (const [target, type, run] of listeners) target.removeEventListener(type, run);
  };
}
