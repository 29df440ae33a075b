// The whole song at a glance under the preview: sections with the loudness, the layers' onsets,
// the current map's notes, walls, bombs, arcs and chains, and the playhead on top.
import { layerOrder, type Layer, type LayerWeights } from '../records';
import type { App } from './app';
import { el, fitCanvas } from './dom';
import { barBeat, formatClock, formatTime } from './format';
import { drawIcon, type IconName } from './icons';
import { layerColors, leadIcons, levelColors } from './tables';

const H = 190;
const stripH = 78;
const iconSize = 10;
// The layer lanes: the first one's top, one lane to the next, a lane's height.
const laneTop = 82;
const laneStep = 11;
const laneH = 9;
const opacitySteps = 64;
// Above any column index a timeline can have.
const columnSpan = 1 << 20;

// The layer with the largest weight; a later layer wins only when strictly larger.
export function strongestLayer(focus: Partial<LayerWeights>): Layer {
  let best: Layer = 'kick';
  let weight = focus.kick ?? 1;
  for (const l of layerOrder) {
    const w = focus[l] ?? 1;
    if (w > weight) {
      best = l;
      weight = w;
    }
  }
  return best;
}

// Both the timeline and its static layers are drawn on the processor: thousands of small
// rectangles and a copy of the whole strip cost less there than on a (software) GPU, and nothing
// waits on the GPU process while it renders the preview.
function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext('2d', { willReadFrequently: true });
}

// The part of the song the timeline shows, in seconds: the whole song until the user zooms in.
interface TimelineView {
  start: number;
  end: number;
}
const viewOf = new WeakMap<App, TimelineView & { buffer: AudioBuffer | null }>();
// The shortest span the timeline zooms to.
const minSpan = 4;

export function timelineView(app: App): TimelineView {
  const buffer = app.S.song.buffer;
  const duration = buffer?.duration ?? 0;
  const v = viewOf.get(app);
  // A new song is shown whole.
  if (!v || v.buffer !== buffer || !(v.end > v.start)) return { start: 0, end: duration };
  return { start: v.start, end: Math.min(v.end, duration) };
}

// Zooms by `factor` (below 1 zooms in) keeping the time `around` where it is on screen, or moves
// the view by `shift` seconds; both stay within the song.
export function zoomTimeline(app: App, factor: number, around?: number, shift = 0): void {
  const buffer = app.S.song.buffer;
  const duration = buffer?.duration ?? 0;
  if (!(duration > 0)) return;
  const v = timelineView(app);
  const span = Math.min(duration, Math.max(Math.min(minSpan, duration), (v.end - v.start) * factor));
  const at = around ?? (v.start + v.end) / 2;
  const share = v.end > v.start ? (at - v.start) / (v.end - v.start) : 0.5;
  let start = at - share * span + shift;
  start = Math.min(Math.max(0, start), duration - span);
  viewOf.set(app, { start, end: start + span, buffer });
  app.views.drawTimeline();
}

// What the static layers were drawn from; any change draws them again.
interface StaticKey {
  viewStart: number;
  viewEnd: number;
  buffer: AudioBuffer | null;
  A: unknown;
  sections: unknown;
  map: unknown;
  loud: unknown;
  sel: string;
  autoLead: boolean;
  width: number;
  height: number;
}

// The sections, loudness, lanes and map drawn once into a canvas of their own, so that a frame
// only copies them and draws the playhead: drawing them costs tens of milliseconds on a long
// song, and reading the drawing back as an ImageData (and putting it back every frame) as much.
// The loudness and lanes have a canvas of their own again, kept across remaps and edits.
interface CachedLayer<K> {
  key: K | null;
  image: HTMLCanvasElement;
}

const layersOf = new WeakMap<App, CachedLayer<StaticKey>>();

// The layer kept in `cache`, drawn again at `ratio` pixels per CSS pixel only when a field of its
// key changed.
function cachedLayer<K extends object>(
  cache: WeakMap<App, CachedLayer<K>>,
  app: App,
  key: K,
  width: number,
  height: number,
  ratio: number,
  draw: (ctx: CanvasRenderingContext2D) => void,
): HTMLCanvasElement | null {
  let layer = cache.get(app);
  if (!layer) {
    layer = { key: null, image: document.createElement('canvas') };
    cache.set(app, layer);
  }
  const old = layer.key;
  if (old && (Object.keys(key) as (keyof K)[]).every((k) => old[k] === key[k])) return layer.image;
  const image = layer.image;
  if (image.width !== width || image.height !== height) {
    image.width = width;
    image.height = height;
  }
  const ctx = context(image);
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  draw(ctx);
  layer.key = key;
  return image;
}

function drawStatic(app: App, ctx: CanvasRenderingContext2D, W: number, autoLead: boolean, envelopes: HTMLCanvasElement | null): void {
  const { S } = app;
  const duration = S.song.buffer?.duration ?? 0;
  const view = timelineView(app);
  const span = view.end - view.start;
  const x = (t: number) => ((t - view.start) / span) * W;
  const A = S.song.A;

  // Section strip.
  if (A) {
    ctx.font = '600 11px "JetBrains Mono", monospace';
    A.sections.forEach((s, i) => {
      const x0 = x(s.start);
      const w = x(s.end) - x0;
      ctx.fillStyle = levelColors[s.level] ?? levelColors.mid ?? '#2b2a6e';
      ctx.fillRect(x0, 0, w, stripH);
      ctx.fillStyle = '#ffffff22';
      ctx.fillRect(x0, 0, 1, H);
      // The star and the lead icons are drawn, one text line high, around the text.
      const star = s.focus ? iconSize + 3 : 0;
      const text = `${s.label} · ${s.level}`;
      const leads = !s.focus && s.lead && autoLead ? [s.lead, s.lead2].map((l) => (l ? leadIcons[l] : undefined)).filter((l) => !!l) : [];
      const full = star + ctx.measureText(text).width + (leads.length ? 4 + leads.length * (iconSize + 1) : 0);
      ctx.fillStyle = '#d8d3ff';
      let left = -1;
      if (full + 8 < w) {
        left = x0 + 5;
        ctx.fillText(text, left + star, 13);
        let at = left + star + ctx.measureText(text).width + 4;
        for (const l of leads) {
          drawIcon(ctx, l as IconName, at, 13 - iconSize + 1, iconSize, '#d8d3ff');
          at += iconSize + 1;
        }
      } else if (w > 14) {
        left = x0 + 4;
        ctx.fillText(s.label, left + star, 13);
      }
      if (s.focus && left >= 0) drawIcon(ctx, 'star', left, 13 - iconSize + 1, iconSize, '#d8d3ff');
      if (s.focus) {
        ctx.fillStyle = layerColors[strongestLayer(s.focus)];
        ctx.fillRect(x0 + 1, 0, Math.max(0, w - 2), 3);
      }
      if (S.shown.sel.includes(i)) {
        ctx.strokeStyle = '#38e8ff';
        ctx.lineWidth = 2;
        ctx.strokeRect(x0 + 1, 1, Math.max(0, w - 2), 76);
      }
    });
  } else {
    ctx.fillStyle = '#1b1840';
    ctx.fillRect(0, 0, W, stripH);
  }

  // The loudness and the lanes, drawn for this record and view only.
  if (envelopes) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(envelopes, 0, 0);
    ctx.restore();
  }

  // Map lane, note by note: a double's or chain's mark lies over the notes drawn before it, so
  // the order shows.
  const map = S.shown.maps?.[S.shown.tab];
  if (map) {
    ctx.fillStyle = '#ff3d9a40';
    for (const w of map.walls) ctx.fillRect(x(w.t), 152, Math.max(1, x(w.t + w.dur) - x(w.t)), 32);
    // A colour is set only when it changes: the canvas parses every colour it is given.
    let colour = '';
    const paint = (c: string) => {
      if (c !== colour) ctx.fillStyle = colour = c;
    };
    // Arcs under the notes: a thin line along their hand's row from head to tail.
    for (const a of map.arcs ?? []) {
      paint(a.hand === 0 ? '#ff4d6d80' : '#3fa9ff80');
      ctx.fillRect(x(a.t), a.hand === 0 ? 159 : 174, Math.max(1, x(a.tailT) - x(a.t)), 3);
    }
    // A note on the half pixel its hand's last note was drawn on adds nothing to see: a level of
    // a hundred thousand notes draws a few thousand marks.
    const lastMark = [NaN, NaN];
    for (const n of map.notes) {
      const nx = x(n.t);
      const chain = !!n.slot?.chain;
      const hand = n.hand === 0 ? 0 : 1;
      if (chain || n.double) {
        paint(chain ? '#ffd23d' : '#ffffff');
        ctx.fillRect(nx, 152, 1.5, 32);
        lastMark[hand] = NaN;
      } else if (Math.round(nx * 2) === lastMark[hand]) {
        continue;
      }
      lastMark[hand] = Math.round(nx * 2);
      paint(hand === 0 ? '#ff4d6d' : '#3fa9ff');
      ctx.fillRect(nx, hand === 0 ? 154 : 169, 1.5, 13);
    }
    // Chains of imported levels: their links as a short bar after the head.
    for (const c of map.chains ?? []) {
      paint(c.hand === 0 ? '#ff9db0' : '#9dd4ff');
      ctx.fillRect(x(c.t), c.hand === 0 ? 156 : 171, Math.max(2, x(c.tailT) - x(c.t)), 9);
    }
    // Bombs across the lane's middle, grey and square so that they read apart from the notes.
    paint('#b8b8c8');
    for (const b of map.bombs ?? []) ctx.fillRect(x(b.t) - 1.5, 165, 3, 4);
  }

  // The time ruler: a faint line and its time at every step, about one per 90 pixels.
  const step = rulerStep(span, W);
  ctx.font = '500 9px "JetBrains Mono", monospace';
  for (let t = Math.max(step, Math.ceil(view.start / step) * step); t < Math.min(duration, view.end); t += step) {
    const rx = Math.round(x(t)) + 0.5;
    ctx.fillStyle = '#ffffff14';
    ctx.fillRect(rx, stripH, 1, H - stripH);
    ctx.fillStyle = '#ffffff8c';
    ctx.fillText(formatTime(t), rx + 3, H - 3);
  }
}

// Seconds between ruler marks: the shortest of 5 s, 10 s, 15 s, 30 s, 1 min, 2 min, 5 min that
// leaves at least 90 pixels between them.
export function rulerStep(duration: number, width: number): number {
  const steps = [5, 10, 15, 30, 60, 120, 300];
  for (const s of steps) if ((s / duration) * width >= 90) return s;
  return steps[steps.length - 1] as number;
}

// What lies under the pointer: the time to a tenth, the bar and beat, the section.
export function hoverText(app: App, t: number): string {
  const A = app.S.song.A;
  let text = formatClock(t);
  if (A) {
    const where = barBeat(
      A.beatTimes,
      A.bars.map((b) => b.beat),
      t,
    );
    if (where) text += ` · bar ${where}`;
    const s = A.sections.find((x) => x.start <= t && t < x.end);
    if (s) text += ` · section ${s.label} (${s.level})`;
  }
  return text;
}

// The loudness over the section strip and the layer lanes: they depend on the song and the
// view alone, so a remap or a section edit only copies them.
function drawEnvelopes(app: App, ctx: CanvasRenderingContext2D, W: number): void {
  const { S } = app;
  const duration = S.song.buffer?.duration ?? 0;
  const view = timelineView(app);
  const span = view.end - view.start;
  const A = S.song.A;

  // Loudness over the strip: the loudest frame in each column.
  const loud = S.song.loud;
  if (loud && loud.length) {
    ctx.fillStyle = '#ffffff30';
    const framesPerSecond = loud.length / duration;
    for (let px = 0; px < W; px++) {
      const a = Math.floor((view.start + (px / W) * span) * framesPerSecond);
      const b = Math.max(a + 1, Math.floor((view.start + ((px + 1) / W) * span) * framesPerSecond));
      let v = -80;
      for (let i = a; i < b && i < loud.length; i++) v = Math.max(v, loud[i] as number);
      const h = Math.max(0, (v + 45) / 45) * 58;
      if (h > 0) ctx.fillRect(px, stripH - h, 1, h);
    }
  }

  // Layer lanes: one per layer with an onset envelope, packed in layer order, each column as
  // opaque as the envelope's peak in it. Changing the opacity for every column was the slowest
  // part of the drawing: the columns are drawn by opacity, in steps of 1/64, so it changes at
  // most 64 times a lane.
  if (A) {
    let k = 0;
    const framesPerColumn = (span * app.core.constants.frameRate) / W;
    const firstFrame = view.start * app.core.constants.frameRate;
    const columns: number[] = [];
    for (const layer of layerOrder) {
      const env = A.envs[layer];
      if (!env || !env.length) continue;
      const y = laneTop + laneStep * k++;
      ctx.fillStyle = '#ffffff08';
      ctx.fillRect(0, y, W, laneH);
      columns.length = 0;
      for (let px = 0; px < W; px++) {
        const a = Math.floor(firstFrame + px * framesPerColumn);
        const b = Math.max(a + 1, Math.floor(firstFrame + (px + 1) * framesPerColumn));
        let v = 0;
        for (let i = a; i < b && i < env.length; i++) v = Math.max(v, env[i] as number);
        // The step above the column, so that sorting orders by opacity.
        if (v > 0.15) columns.push(Math.round(Math.min(1, v) * opacitySteps) * columnSpan + px);
      }
      columns.sort((p, q) => p - q);
      ctx.fillStyle = layerColors[layer];
      let step = -1;
      for (const c of columns) {
        const s = Math.floor(c / columnSpan);
        if (s !== step) {
          step = s;
          ctx.globalAlpha = s / opacitySteps;
        }
        ctx.fillRect(c - s * columnSpan, y, 1, laneH);
      }
      ctx.globalAlpha = 1;
    }
  }
}

interface EnvelopeKey {
  viewStart: number;
  viewEnd: number;
  buffer: AudioBuffer | null;
  A: unknown;
  loud: unknown;
  width: number;
  height: number;
}
const envelopesOf = new WeakMap<App, CachedLayer<EnvelopeKey>>();

function envelopeLayer(app: App, width: number, height: number, ratio: number, W: number): HTMLCanvasElement | null {
  const { S } = app;
  const view = timelineView(app);
  const key: EnvelopeKey = { viewStart: view.start, viewEnd: view.end, buffer: S.song.buffer, A: S.song.A, loud: S.song.loud, width, height };
  return cachedLayer(envelopesOf, app, key, width, height, ratio, (ctx) => drawEnvelopes(app, ctx, W));
}

// The static layers for the canvas' current size, drawn again only when what they show changed.
function staticLayers(app: App, width: number, height: number, ratio: number, W: number): HTMLCanvasElement | null {
  const { S } = app;
  const autoLead = S.mapping.autoLead;
  const view = timelineView(app);
  const key: StaticKey = {
    viewStart: view.start,
    viewEnd: view.end,
    buffer: S.song.buffer,
    A: S.song.A,
    sections: S.song.A?.sections,
    map: S.shown.maps?.[S.shown.tab],
    loud: S.song.loud,
    sel: S.shown.sel.join(','),
    autoLead,
    width,
    height,
  };
  // The key holds every field of the envelopes' key: whenever they are drawn again, so is this.
  return cachedLayer(layersOf, app, key, width, height, ratio, (ctx) => drawStatic(app, ctx, W, autoLead, envelopeLayer(app, width, height, ratio, W)));
}

// The static layers, redrawn if they changed, copied onto the timeline; the frame adds the
// playhead.
export function drawTimeline(app: App): void {
  const { S } = app;
  const canvas = el<HTMLCanvasElement>('timeline');
  const { width: W, ratio } = fitCanvas(canvas, H);
  const { width, height } = canvas;
  const ctx = context(canvas);
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  const duration = S.song.buffer?.duration ?? 0;
  if (!S.song.buffer || !(duration > 0)) return;
  const view = timelineView(app);
  const span = view.end - view.start;
  const spanText = span >= duration - 1e-6 ? 'all' : span < 60 ? `${Math.round(span)} s` : formatTime(span);
  const spanEl = el('tlSpan');
  if (spanEl.textContent !== spanText) spanEl.textContent = spanText;
  const image = staticLayers(app, width, height, ratio, W);
  if (image) ctx.drawImage(image, 0, 0);
}

// Every frame: the static layers copied back, and the playhead over them.
export function drawPlayhead(app: App, t: number): void {
  const { S } = app;
  const layers = layersOf.get(app);
  if (!layers?.key || !S.song.buffer) return;
  const canvas = el<HTMLCanvasElement>('timeline');
  const image = layers.image;
  // A canvas resized since the layers were drawn waits for its next drawTimeline.
  if (canvas.width !== image.width || canvas.height !== image.height) return;
  const ctx = context(canvas);
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(image, 0, 0);
  const ratio = canvas.width / (canvas.clientWidth || canvas.width);
  const W = canvas.width / ratio;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const view = timelineView(app);
  // Zoomed in and playing, the view turns a page when the playhead reaches its end.
  if (S.playback.playing && view.end - view.start < S.song.buffer.duration && (t > view.end || t < view.start)) {
    zoomTimeline(app, 1, undefined, t - view.start - 0.05 * (view.end - view.start));
    return;
  }
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(((t - view.start) / (view.end - view.start)) * W - 0.75, 0, 1.5, H);
}

// The time under a point of the timeline.
function timeAt(app: App, canvas: HTMLCanvasElement, clientX: number): number {
  const r = canvas.getBoundingClientRect();
  const view = timelineView(app);
  return view.start + ((clientX - r.left) / r.width) * (view.end - view.start);
}

export function wireTimeline(app: App, seek: (t: number) => void, selectSection: (i: number, additive: boolean) => void): void {
  const canvas = el<HTMLCanvasElement>('timeline');
  canvas.addEventListener('mousemove', (e) => {
    const duration = app.S.song.buffer?.duration ?? 0;
    if (!(duration > 0)) return;
    canvas.title = hoverText(app, timeAt(app, canvas, e.clientX));
  });
  // Ctrl (or ⌘) and the wheel zoom around the pointer; Shift and the wheel, or a sideways wheel,
  // move along. A plain wheel scrolls the page as everywhere else.
  canvas.addEventListener(
    'wheel',
    (e) => {
      if (!app.S.song.buffer) return;
      const view = timelineView(app);
      if (e.ctrlKey || e.metaKey) {
        e.preventDefault();
        zoomTimeline(app, Math.exp(e.deltaY * 0.002), timeAt(app, canvas, e.clientX));
      } else if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        e.preventDefault();
        const px = e.shiftKey ? e.deltaY : e.deltaX;
        zoomTimeline(app, 1, undefined, (px / canvas.clientWidth) * (view.end - view.start));
      }
    },
    { passive: false },
  );
  el('tlIn').addEventListener('click', () => zoomTimeline(app, 0.5, app.views.playheadTime()));
  el('tlOut').addEventListener('click', () => zoomTimeline(app, 2, app.views.playheadTime()));
  canvas.addEventListener('click', (e) => {
    const { S } = app;
    if (!S.song.buffer) return;
    const r = canvas.getBoundingClientRect();
    const t = timeAt(app, canvas, e.clientX);
    if (S.song.A && S.song.mode === 'gen' && e.clientY - r.top < stripH) {
      const i = S.song.A.sections.findIndex((s) => s.start <= t && t < s.end);
      if (i >= 0) selectSection(i, e.shiftKey);
    }
    seek(t);
  });
}
