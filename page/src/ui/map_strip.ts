// The map strip: the shown difficulty as map editors draw it, a few seconds around the playhead.
// Each note moment is a small grid of four columns and three rows at its time, with the cut as an
// arrow (or a dot) in its hand's colour; walls and bombs sit in the rows they take; beat and bar
// lines and the playhead run across. It is where notes are touched up: click or box to pick,
// Shift to add to the pick, a click on empty space puts a note on the nearest beat slot.
import type { CutDirection, MapRecord, Note, NoteRef } from '../records';
import type { App } from './app';
import { editNotes, pickNotes } from './changes';
import { el, fitCanvas } from './dom';
import { timelineView } from './timeline';

const H = 96;
const cell = 14;
const gridTop = 22;
const columns = 4;
const rows = 3;
// The strip shows this share of the timeline's span around the playhead, within these bounds:
// zooming the timeline zooms the strip. It never shows so much that a quarter beat is narrower
// than a moment's grid: the moments' grids would overlap, and a click could not tell its cell.
const spanShare = 1 / 16;
const minSpan = 1;
const maxSpan = 16;
// Where the playhead stands, as a share of the strip's width.
const playheadAt = 0.3;
// A pointer that moves less than this between press and release clicked rather than dragged.
const dragPx = 4;
// Two note times this close are one moment (the core's own tolerance for edits).
const sameMoment = 0.002;

const handColors = ['#ff2a55', '#1f8fff'];
// The cut's angle on screen, from the arrow pointing down (cut down), clockwise.
const cutAngles: Record<number, number> = {
  0: Math.PI,
  1: 0,
  2: Math.PI / 2,
  3: -Math.PI / 2,
  4: (3 * Math.PI) / 4,
  5: (-3 * Math.PI) / 4,
  6: Math.PI / 4,
  7: -Math.PI / 4,
};

export interface StripWindow {
  start: number;
  end: number;
}

// The seconds the strip shows with the playhead at t.
export function stripWindow(app: App, t: number): StripWindow {
  const view = timelineView(app);
  const beat = app.S.song.A?.beatPeriod ?? (app.S.song.loaded?.bpm ? 60 / app.S.song.loaded.bpm : 0.5);
  const W = el<HTMLCanvasElement>('mapStrip').clientWidth || 800;
  const widest = Math.max(minSpan, ((W / (columns * cell)) * beat) / 4);
  const span = Math.min(maxSpan, widest, Math.max(minSpan, (view.end - view.start) * spanShare));
  const start = t - span * playheadAt;
  return { start, end: start + span };
}

// The first index of a time-sorted list whose time is at least t.
function firstAtOrAfter<T extends { t: number }>(list: readonly T[], t: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]!.t < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function firstBeatFrom(beats: readonly number[], t: number): number {
  let lo = 0;
  let hi = beats.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (beats[mid]! < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A note's cell on the strip, in CSS pixels.
function cellRect(x: number, col: number, row: number): { x: number; y: number } {
  return { x: x + (col - columns / 2) * cell, y: gridTop + (rows - 1 - row) * cell };
}

function isPicked(picked: readonly NoteRef[], n: Note): boolean {
  return picked.some((r) => Math.abs(r.t - n.t) <= sameMoment && r.hand === n.hand && r.col === n.col && r.row === n.row);
}

// The notes whose grid can show inside the window (a moment's grid reaches half its width out).
function visibleNotes(map: MapRecord, win: StripWindow, secondsPerPx: number): Note[] {
  const reach = (columns / 2) * cell * secondsPerPx;
  const from = firstAtOrAfter(map.notes, win.start - reach);
  const to = firstAtOrAfter(map.notes, win.end + reach);
  return map.notes.slice(from, to);
}

function drawCut(ctx: CanvasRenderingContext2D, cx: number, cy: number, dir: CutDirection): void {
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  const angle = cutAngles[dir];
  if (angle === undefined) {
    ctx.arc(cx, cy, 2.2, 0, Math.PI * 2);
  } else {
    ctx.save();
    ctx.translate(cx, cy);
    ctx.rotate(angle);
    ctx.moveTo(-4, -1.5);
    ctx.lineTo(4, -1.5);
    ctx.lineTo(0, 4);
    ctx.closePath();
    ctx.restore();
  }
  ctx.fill();
}

// Draws the strip with the playhead at t; only what lies in the window is drawn.
export function drawStrip(app: App, t: number, box?: { x0: number; x1: number; y0: number; y1: number }): void {
  const { S } = app;
  const canvas = el<HTMLCanvasElement>('mapStrip');
  const { width: W, ratio } = fitCanvas(canvas, H);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, W, H);
  const map = S.shown.maps?.[S.shown.tab];
  if (!map) return;
  const win = stripWindow(app, t);
  const perPx = (win.end - win.start) / W;
  const x = (s: number) => (s - win.start) / perPx;

  // The rows' bands, then the beat and bar lines over the whole height.
  ctx.fillStyle = '#ffffff06';
  for (let r = 0; r < rows; r++) ctx.fillRect(0, gridTop + r * cell, W, cell - 1);
  const beats = S.song.A?.beatTimes ?? beatsOf(S.song.loaded?.bpm ?? 0, win);
  const barBeats = new Set(S.song.A ? S.song.A.bars.map((b) => b.beat) : []);
  for (let i = firstBeatFrom(beats, win.start); i < beats.length && beats[i]! <= win.end; i++) {
    const bar = S.song.A ? barBeats.has(i) : i % 4 === 0;
    ctx.fillStyle = bar ? '#ffffff55' : '#ffffff1c';
    ctx.fillRect(Math.round(x(beats[i]!)), bar ? 0 : gridTop - 4, 1, bar ? H : rows * cell + 8);
  }

  // Walls: a band over the rows they take, as long as they last.
  for (const w of map.walls) {
    if (w.t > win.end || w.t + w.dur < win.start) continue;
    const top = w.y !== undefined && w.h !== undefined ? Math.min(rows, w.y + w.h) : rows;
    const bottom = w.y ?? (w.type === 1 ? 2 : 0);
    ctx.fillStyle = '#ff3d9a38';
    ctx.fillRect(x(w.t), gridTop + (rows - top) * cell, Math.max(1, w.dur / perPx), (top - bottom) * cell);
  }

  // Each note moment's grid, then its notes.
  const notes = visibleNotes(map, win, perPx);
  ctx.strokeStyle = '#ffffff22';
  ctx.lineWidth = 1;
  let lastMoment = -Infinity;
  for (const n of notes) {
    if (Math.abs(n.t - lastMoment) <= sameMoment) continue;
    lastMoment = n.t;
    const c = cellRect(x(n.t), 0, rows - 1);
    ctx.strokeRect(c.x + 0.5, c.y + 0.5, columns * cell - 1, rows * cell - 1);
  }
  const bombs = map.bombs ?? [];
  for (let i = firstAtOrAfter(bombs, win.start - 1); i < bombs.length && bombs[i]!.t <= win.end + 1; i++) {
    const b = bombs[i]!;
    const c = cellRect(x(b.t), b.col, b.row);
    ctx.fillStyle = '#2a2a33';
    ctx.strokeStyle = '#9a9aa8';
    ctx.beginPath();
    ctx.arc(c.x + cell / 2, c.y + cell / 2, cell / 2 - 2, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  }
  for (const n of notes) {
    const c = cellRect(x(n.t), n.col, n.row);
    ctx.fillStyle = handColors[n.hand] ?? '#888';
    ctx.fillRect(c.x + 1, c.y + 1, cell - 2, cell - 2);
    drawCut(ctx, c.x + cell / 2, c.y + cell / 2, n.dir);
    if (isPicked(S.shown.picked, n)) {
      ctx.strokeStyle = '#38e8ff';
      ctx.lineWidth = 2;
      ctx.strokeRect(c.x, c.y, cell, cell);
      ctx.lineWidth = 1;
    }
  }

  // The time under the grid, and the playhead.
  ctx.fillStyle = '#ffffff80';
  ctx.font = '10px "JetBrains Mono", monospace';
  ctx.fillText(`${win.start < 0 ? 0 : win.start.toFixed(1)} s`, 4, 12);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(x(t) - 0.75, 0, 1.5, H);
  if (box) {
    ctx.strokeStyle = '#38e8ff';
    ctx.setLineDash([4, 3]);
    ctx.strokeRect(Math.min(box.x0, box.x1), Math.min(box.y0, box.y1), Math.abs(box.x1 - box.x0), Math.abs(box.y1 - box.y0));
    ctx.setLineDash([]);
  }
}

// A level made elsewhere has only its tempo: its beats from 0.
function beatsOf(bpm: number, win: StripWindow): number[] {
  if (!(bpm > 0)) return [];
  const period = 60 / bpm;
  const out: number[] = [];
  for (let i = Math.max(0, Math.floor(win.start / period)); i * period <= win.end; i++) out.push(i * period);
  return out;
}

// The centre of the cell (col, row) of the moment t on the strip, in page pixels, with the playhead
// where it stands now.
export function stripPoint(app: App, t: number, col: number, row: number): { x: number; y: number } {
  const canvas = el<HTMLCanvasElement>('mapStrip');
  const r = canvas.getBoundingClientRect();
  const win = stripWindow(app, app.views.playheadTime());
  const c = cellRect(((t - win.start) / (win.end - win.start)) * (canvas.clientWidth || 800), col, row);
  return { x: r.left + canvas.clientLeft + c.x + cell / 2, y: r.top + canvas.clientTop + c.y + cell / 2 };
}

function refOf(n: Note): NoteRef {
  return { t: n.t, hand: n.hand, col: n.col, row: n.row };
}

// The notes of the shown map whose cells meet the box, given in CSS pixels of the strip.
function notesIn(app: App, t: number, W: number, x0: number, x1: number, y0: number, y1: number): Note[] {
  const map = app.S.shown.maps?.[app.S.shown.tab];
  if (!map) return [];
  const win = stripWindow(app, t);
  const perPx = (win.end - win.start) / W;
  const [left, right] = [Math.min(x0, x1), Math.max(x0, x1)];
  const [top, bottom] = [Math.min(y0, y1), Math.max(y0, y1)];
  return visibleNotes(map, win, perPx).filter((n) => {
    const c = cellRect((n.t - win.start) / perPx, n.col, n.row);
    return c.x < right && c.x + cell > left && c.y < bottom && c.y + cell > top;
  });
}

// The cut each key asks for: arrows, and the numeric keypad laid out as the directions are.
const cutKeys: Record<string, CutDirection> = {
  ArrowUp: 0,
  ArrowDown: 1,
  ArrowLeft: 2,
  ArrowRight: 3,
  Numpad8: 0,
  Numpad2: 1,
  Numpad4: 2,
  Numpad6: 3,
  Numpad7: 4,
  Numpad9: 5,
  Numpad1: 6,
  Numpad3: 7,
  Numpad5: 8,
};

const moveKeys: Record<string, [number, number]> = {
  ArrowUp: [0, 1],
  ArrowDown: [0, -1],
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
};

function typing(): boolean {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || (a as HTMLElement).isContentEditable);
}

// Wires the strip's pointer and keys; the returned function takes them off.
export function wireStrip(app: App): () => void {
  const { S } = app;
  const canvas = el<HTMLCanvasElement>('mapStrip');
  let press: { x: number; y: number; t: number; shift: boolean } | null = null;
  // Pointer places in the drawing's own pixels, inside the border.
  const local = (e: MouseEvent) => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left - canvas.clientLeft, y: e.clientY - r.top - canvas.clientTop, W: canvas.clientWidth || 800 };
  };
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || !S.shown.maps?.[S.shown.tab]) return;
    const p = local(e);
    press = { x: p.x, y: p.y, t: app.views.playheadTime(), shift: e.shiftKey };
  };
  const moved = (e: MouseEvent) => {
    if (!press) return;
    const p = local(e);
    drawStrip(app, press.t, { x0: press.x, x1: p.x, y0: press.y, y1: p.y });
  };
  const up = (e: MouseEvent) => {
    if (!press) return;
    const from = press;
    press = null;
    const p = local(e);
    const dragged = Math.abs(p.x - from.x) > dragPx || Math.abs(p.y - from.y) > dragPx;
    const hit = dragged ? notesIn(app, from.t, p.W, from.x, p.x, from.y, p.y) : notesIn(app, from.t, p.W, p.x, p.x + 0.01, p.y, p.y + 0.01).slice(-1);
    if (hit.length || dragged) {
      const refs = hit.map(refOf);
      if (!from.shift) pickNotes(app, refs);
      else {
        // Shift toggles each hit note in or out of the pick.
        const kept = S.shown.picked.filter((r) => !refs.some((h) => h.t === r.t && h.hand === r.hand && h.col === r.col && h.row === r.row));
        const added = refs.filter((h) => !S.shown.picked.some((r) => h.t === r.t && h.hand === r.hand && h.col === r.col && h.row === r.row));
        pickNotes(app, [...kept, ...added]);
      }
      return;
    }
    // A click on empty space puts a note there, on the nearest beat slot.
    if (S.song.mode !== 'gen' || p.y < gridTop || p.y >= gridTop + rows * cell) {
      pickNotes(app, []);
      return;
    }
    const win = stripWindow(app, from.t);
    const perPx = (win.end - win.start) / p.W;
    const slot = app.core.nearestSlot(win.start + p.x * perPx);
    if (!Number.isFinite(slot)) return;
    const col = Math.floor((p.x - (slot - win.start) / perPx) / cell + columns / 2);
    const row = rows - 1 - Math.floor((p.y - gridTop) / cell);
    if (col < 0 || col >= columns) {
      pickNotes(app, []);
      return;
    }
    editNotes(app, { kind: 'add', t: slot, col, row });
  };
  const key = (e: KeyboardEvent) => {
    if (typing() || !S.shown.picked.length || S.song.mode !== 'gen' || e.ctrlKey || e.metaKey || e.altKey) return;
    let done = true;
    if (e.code === 'Escape') pickNotes(app, []);
    else if (e.shiftKey && moveKeys[e.code]) editNotes(app, { kind: 'move', dCol: moveKeys[e.code]![0], dRow: moveKeys[e.code]![1] });
    else if (!e.shiftKey && cutKeys[e.code] !== undefined) editNotes(app, { kind: 'cut', dir: cutKeys[e.code]! });
    else if (e.code === 'Delete' || e.code === 'Backspace') editNotes(app, { kind: 'delete' });
    else if (e.code === 'KeyX') editNotes(app, { kind: 'swap' });
    else if (e.code === 'KeyM') editNotes(app, { kind: 'mirror' });
    else done = false;
    // Taken here, the key does not also seek or scroll.
    if (done) e.preventDefault();
  };
  const buttons: [string, () => void][] = [
    ['editSwap', () => editNotes(app, { kind: 'swap' })],
    ['editMirror', () => editNotes(app, { kind: 'mirror' })],
    ['editDelete', () => editNotes(app, { kind: 'delete' })],
  ];
  canvas.addEventListener('mousedown', down);
  window.addEventListener('mousemove', moved);
  window.addEventListener('mouseup', up);
  document.addEventListener('keydown', key);
  for (const [id, run] of buttons) el(id).addEventListener('click', run);
  return () => {
    canvas.removeEventListener('mousedown', down);
    window.removeEventListener('mousemove', moved);
    window.removeEventListener('mouseup', up);
    document.removeEventListener('keydown', key);
    for (const [id, run] of buttons) el(id).removeEventListener('click', run);
  };
}
