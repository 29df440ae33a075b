// The whole song at a glance under the preview: sections with the loudness, the layers' onsets,
// the current map's notes and walls, and the playhead on top.
import { layerOrder, type Layer, type LayerWeights } from '../records';
import type { App } from './app';
import { el } from './dom';
import { drawIcon, type IconName } from './icons';
import { layerColors, leadIcons, levelColors } from './tables';

const H = 190;
const stripH = 78;
const iconSize = 10;

// The timeline without its playhead, kept so that a frame only puts it back and draws the playhead.
let tlImage: ImageData | undefined;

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

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext('2d', { willReadFrequently: true });
}

export function drawTimeline(app: App): void {
  const { S } = app;
  const canvas = el<HTMLCanvasElement>('timeline');
  const ratio = window.devicePixelRatio || 1;
  const W = canvas.clientWidth || 800;
  canvas.width = Math.round(W * ratio);
  canvas.height = Math.round(H * ratio);
  const ctx = context(canvas);
  tlImage = undefined;
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, W, H);
  const duration = S.song.buffer?.duration ?? 0;
  if (!S.song.buffer || !(duration > 0)) return;
  const x = (t: number) => (t / duration) * W;
  const A = S.song.A;
  const autoLead = el<HTMLInputElement>('autoLead').checked;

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

  // Loudness over the strip: the loudest frame in each column.
  const loud = S.song.loud;
  if (loud && loud.length) {
    ctx.fillStyle = '#ffffff30';
    for (let px = 0; px < W; px++) {
      const a = Math.floor((px / W) * loud.length);
      const b = Math.max(a + 1, Math.floor(((px + 1) / W) * loud.length));
      let v = -80;
      for (let i = a; i < b && i < loud.length; i++) v = Math.max(v, loud[i] as number);
      const h = Math.max(0, (v + 45) / 45) * 58;
      if (h > 0) ctx.fillRect(px, stripH - h, 1, h);
    }
  }

  // Layer lanes: one per layer with an onset envelope, packed in layer order.
  if (A) {
    let k = 0;
    for (const layer of layerOrder) {
      const env = A.envs[layer];
      if (!env || !env.length) continue;
      const y = 82 + 11 * k++;
      ctx.fillStyle = '#ffffff08';
      ctx.fillRect(0, y, W, 9);
      ctx.fillStyle = layerColors[layer];
      const framesPerColumn = (duration * app.core.constants.frameRate) / W;
      for (let px = 0; px < W; px++) {
        const a = Math.floor(px * framesPerColumn);
        const b = Math.max(a + 1, Math.floor((px + 1) * framesPerColumn));
        let v = 0;
        for (let i = a; i < b && i < env.length; i++) v = Math.max(v, env[i] as number);
        if (v > 0.15) {
          ctx.globalAlpha = Math.min(1, v);
          ctx.fillRect(px, y, 1, 9);
        }
      }
      ctx.globalAlpha = 1;
    }
  }

  // Map lane.
  const map = S.shown.maps?.[S.shown.tab];
  if (map) {
    ctx.fillStyle = '#ff3d9a40';
    for (const w of map.walls) ctx.fillRect(x(w.t), 152, Math.max(1, x(w.dur)), 32);
    for (const n of map.notes) {
      const nx = x(n.t);
      const chain = !!(n.slot && (n.slot as { chain?: number }).chain);
      if (chain || n.double) {
        ctx.fillStyle = chain ? '#ffd23d' : '#ffffff';
        ctx.fillRect(nx, 152, 1.5, 32);
      }
      ctx.fillStyle = n.hand === 0 ? '#ff4d6d' : '#3fa9ff';
      ctx.fillRect(nx, n.hand === 0 ? 154 : 169, 1.5, 13);
    }
  }
  tlImage = ctx.getImageData(0, 0, canvas.width, canvas.height);
}

// Every frame: the static image back, and the playhead over it.
export function drawPlayhead(app: App, t: number): void {
  const { S } = app;
  if (!tlImage || !S.song.buffer) return;
  const canvas = el<HTMLCanvasElement>('timeline');
  const ctx = context(canvas);
  if (!ctx) return;
  ctx.putImageData(tlImage, 0, 0);
  const ratio = canvas.width / (canvas.clientWidth || canvas.width);
  const W = canvas.width / ratio;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect((t / S.song.buffer.duration) * W - 0.75, 0, 1.5, H);
}

export function wireTimeline(app: App, seek: (t: number) => void, selectSection: (i: number, additive: boolean) => void): void {
  const canvas = el<HTMLCanvasElement>('timeline');
  canvas.addEventListener('click', (e) => {
    const { S } = app;
    if (!S.song.buffer) return;
    const r = canvas.getBoundingClientRect();
    const t = ((e.clientX - r.left) / r.width) * S.song.buffer.duration;
    if (S.song.A && S.song.mode === 'gen' && e.clientY - r.top < stripH) {
      const i = S.song.A.sections.findIndex((s) => s.start <= t && t < s.end);
      if (i >= 0) selectSection(i, e.shiftKey);
    }
    seek(t);
  });
}
