// The level's cover: drawn from the title, artist and loudness, or the user's own picture cut to
// a centred square. Both end as a 512 x 512 JPEG in `coverBlob`.
import type { App } from './app';
import { setCover } from './changes';
import { el } from './dom';

const side = 512;
// What the cover shows before there is one: a transparent pixel, so no broken-image mark.
const blankPixel = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
let shownUrl: string | null = null;

export function showCover(blob: Blob): void {
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = URL.createObjectURL(blob);
  el<HTMLImageElement>('cover').src = shownUrl;
}

// No cover on show: a new song's cover is still being drawn, and the old one would mislabel it.
export function clearCover(): void {
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = null;
  el<HTMLImageElement>('cover').src = blankPixel;
}

function toJpeg(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('the cover could not be encoded'))), 'image/jpeg', 0.9));
}

// The same title, artist and loudness curve always give the same picture.
export function paintCover(ctx: CanvasRenderingContext2D, title: string, artist: string, loud: ArrayLike<number> | null): void {
  const bg = ctx.createLinearGradient(0, 0, 0, side);
  bg.addColorStop(0, '#12052e');
  bg.addColorStop(0.55, '#3b0b5c');
  bg.addColorStop(1, '#0b0320');
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, side, side);

  let seed = 0;
  const t = title || 'x';
  for (let i = 0; i < t.length; i++) seed = (Math.imul(seed, 31) + t.charCodeAt(i)) >>> 0;
  const rand = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 4294967296;
  };
  ctx.fillStyle = '#ffffff';
  for (let k = 0; k < 70; k++) {
    ctx.globalAlpha = 0.3 + 0.7 * rand();
    const x = side * rand();
    const y = 250 * rand();
    ctx.fillRect(x, y, 1.5, 1.5);
  }
  ctx.globalAlpha = 1;

  ctx.save();
  ctx.beginPath();
  ctx.arc(256, 250, 120, 0, Math.PI * 2);
  ctx.clip();
  const sun = ctx.createLinearGradient(0, 120, 0, 330);
  sun.addColorStop(0, '#ffd23d');
  sun.addColorStop(0.5, '#ff6a5c');
  sun.addColorStop(1, '#ff2fa0');
  ctx.fillStyle = sun;
  ctx.fillRect(130, 120, 260, 260);
  ctx.fillStyle = '#3b0b5c';
  for (let k = 0; k < 7; k++) ctx.fillRect(120, 262 + 15 * k, 280, 3 + 1.3 * k);
  ctx.restore();

  ctx.fillStyle = '#0b0320';
  ctx.fillRect(0, 300, side, side - 300);
  ctx.save();
  ctx.strokeStyle = '#ff3d9a';
  ctx.lineWidth = 2;
  ctx.shadowColor = '#ff3d9a';
  ctx.shadowBlur = 10;
  ctx.beginPath();
  for (let k = -12; k <= 12; k++) {
    ctx.moveTo(256 + 8 * k, 300);
    ctx.lineTo(256 + 90 * k, 512);
  }
  for (let k = 0; k <= 8; k++) {
    const y = 300 + (k / 8) ** 2 * 212;
    ctx.moveTo(0, y);
    ctx.lineTo(side, y);
  }
  ctx.stroke();
  ctx.restore();

  if (loud && loud.length) {
    ctx.save();
    ctx.strokeStyle = '#38e8ff';
    ctx.lineWidth = 2;
    ctx.globalAlpha = 0.35;
    ctx.beginPath();
    for (let k = 0; k < 160; k++) {
      const L = loud[Math.floor((k / 160) * loud.length)] as number;
      const x = (side * k) / 160;
      const y = 300 - Math.max(0, L + 40) * 1.2;
      if (k === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
    ctx.restore();
  }

  ctx.save();
  ctx.textAlign = 'center';
  ctx.fillStyle = '#ffffff';
  ctx.shadowColor = '#000000';
  ctx.shadowBlur = 12;
  const text = (title || 'Untitled').toUpperCase();
  let size = 54;
  ctx.font = `bold ${size}px "Space Grotesk", sans-serif`;
  while (ctx.measureText(text).width > 470 && size > 22) {
    size -= 2;
    ctx.font = `bold ${size}px "Space Grotesk", sans-serif`;
  }
  ctx.fillText(text, 256, 400 + 0.3 * size);
  ctx.font = '500 24px "Space Grotesk", sans-serif';
  ctx.fillStyle = '#38e8ff';
  ctx.fillText(artist, 256, 455);
  ctx.restore();
}

// Draws the generated cover into `coverBlob` and shows it.
export async function drawCover(app: App): Promise<void> {
  const { S } = app;
  const { title, artist } = S.song.details;
  // The bundled fonts load on first use; wait so the first cover is not drawn in a fallback.
  await Promise.all([document.fonts.load('bold 54px "Space Grotesk"'), document.fonts.load('500 24px "Space Grotesk"')]).catch(() => undefined);
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = side;
  // Drawn on the processor: on a GPU canvas the encoding waits for the GPU process, which may be
  // busy with the preview's first frame for seconds on a software renderer.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return;
  paintCover(ctx, title, artist, S.song.A ? S.song.loud : null);
  const blob = await toJpeg(canvas);
  if (S.song.coverIsCustom) return; // the user picked a picture meanwhile
  setCover(app, blob, false);
  showCover(blob);
}

// The user's picture: the largest centred square, scaled to 512 x 512. A picture that cannot be
// used leaves the cover as it was, and the answer says why; "" when it became the cover. Its
// stated size is judged before the browser decodes it: a few hundred bytes may claim 28000 x
// 28000 pixels.
export async function useOwnCover(app: App, file: Blob): Promise<string> {
  if (!app.core.pictureFits(new Uint8Array(await file.arrayBuffer()))) return 'it is no PNG, JPEG, GIF, BMP or WebP picture of at most 40 megapixels';
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return 'the picture cannot be decoded';
  }
  const s = Math.min(bitmap.width, bitmap.height);
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = side;
  const ctx = canvas.getContext('2d');
  if (!ctx) return 'no canvas to draw it on';
  ctx.drawImage(bitmap, (bitmap.width - s) / 2, (bitmap.height - s) / 2, s, s, 0, 0, side, side);
  bitmap.close();
  const blob = await toJpeg(canvas);
  setCover(app, blob, true);
  showCover(blob);
  return '';
}
