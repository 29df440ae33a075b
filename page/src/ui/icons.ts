// The page's icons, drawn rather than typed: a glyph depends on the fonts of the machine (Debian's
// Chromium has none with a full-screen sign or a drive), a drawing does not. Each icon is outlines
// (stroked 2 units wide) and shapes (filled) on a 24-unit square, in the text's colour, so the
// same drawing serves the page (inline SVG) and the canvases (Path2D).
const circle = (cx: number, cy: number, r: number) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
const box = (x: number, y: number, w: number, h: number, r = 0) =>
  r
    ? `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`
    : `M${x} ${y}h${w}v${h}h${-w}z`;

interface Drawing {
  stroke?: string;
  fill?: string;
}

const drawings = {
  play: { fill: 'M7 4.5v15l12.5-7.5z' },
  pause: { fill: `${box(6, 4.5, 4, 15, 1)}${box(14, 4.5, 4, 15, 1)}` },
  fullscreen: { stroke: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5' },
  folder: { stroke: 'M3 6.5C3 5.7 3.7 5 4.5 5H9l2 2.5h8.5c.8 0 1.5.7 1.5 1.5v9.5c0 .8-.7 1.5-1.5 1.5h-15c-.8 0-1.5-.7-1.5-1.5z' },
  drive: { stroke: `${box(3, 13, 18, 7, 1.5)}M5 13l2.5-8h9l2.5 8`, fill: circle(17, 16.5, 1.2) },
  game: {
    stroke: 'M7 8h10a4 4 0 0 1 4 4v1.5a3.5 3.5 0 0 1-6.2 2.2L14 15h-4l-.8.7A3.5 3.5 0 0 1 3 13.5V12a4 4 0 0 1 4-4zM8 10v4M6 12h4',
    fill: `${circle(15.5, 11, 1.1)}${circle(17.8, 13.2, 1.1)}`,
  },
  map: { stroke: `M9 18V5l11-2v13${circle(6, 18, 3)}${circle(17, 16, 3)}` },
  zip: { stroke: `${box(4, 3, 16, 18, 2)}M12 3v2M12 7v2M12 11v2`, fill: box(10.5, 13, 3, 4.5, 1) },
  up: { stroke: 'M12 20V5M6 11l6-6 6 6' },
  saber: { stroke: 'M14.5 17.5L3 6V3h3l11.5 11.5M13 19l6-6M16 16l4 4M19 21l2-2M14.5 6.5L18 3h3v3l-3.5 3.5M5 14l4 4M7 17l-3 3M3 19l2 2' },
  punch: {
    stroke:
      'M7 11V8a1.5 1.5 0 0 1 3 0v2.5M10 10V6.5a1.5 1.5 0 0 1 3 0V10M13 10V7a1.5 1.5 0 0 1 3 0v3.5M16 10.5V9a1.5 1.5 0 0 1 3 0v5a7 7 0 0 1-7 7h-1a6 6 0 0 1-6-6v-1.5A2.5 2.5 0 0 1 7.5 11H11a2 2 0 0 1 0 4H9',
  },
  dice: { stroke: box(3, 3, 18, 18, 3), fill: `${circle(8, 8, 1.4)}${circle(16, 8, 1.4)}${circle(12, 12, 1.4)}${circle(8, 16, 1.4)}${circle(16, 16, 1.4)}` },
  scissors: { stroke: `${circle(6, 6, 3)}${circle(6, 18, 3)}M20 4L8.1 15.9M14.5 14.5L20 20M8.1 8.1L12 12` },
  merge: { stroke: 'M4 12h13M13 7l5 5-5 5M20 5v14' },
  undo: { stroke: 'M9 14L4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11' },
  close: { stroke: 'M6 6l12 12M18 6L6 18' },
  external: { stroke: 'M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5' },
  star: { fill: 'M12 2.5l2.9 6 6.6.8-4.9 4.5 1.3 6.5L12 17l-5.9 3.3 1.3-6.5-4.9-4.5 6.6-.8z' },
  note: { stroke: 'M11.5 17V3.5', fill: 'M11.5 17c0 1.9-1.9 3.5-4.2 3.5S3.5 19.4 3.8 17.8 5.7 14.5 8 14.5s3.5 1.1 3.5 2.5z' },
  mic: { stroke: `${box(9, 3, 6, 11, 3)}M5 11a7 7 0 0 0 14 0M12 18v3M9 21h6` },
  keys: { stroke: `${box(3, 5, 18, 14, 1.5)}M8 12v7M12 12v7M16 12v7`, fill: `${box(6.5, 5, 3, 7)}${box(14.5, 5, 3, 7)}` },
  drum: { stroke: 'M4 11c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3zM4 11v6c0 1.7 3.6 3 8 3s8-1.3 8-3v-6M8 13.6v6M16 13.6v6M14 8l6-6M10 8L4 2' },
  guitar: {
    stroke:
      'M20 2l2 2-7 7M13.4 10.6a4 4 0 0 0-5.3.6c-.8.8-1 2-1.6 2.6-.7.6-2 .8-2.6 1.7-1 1.5-.4 3.3.9 4.6s3.1 1.9 4.6.9c.9-.6 1.1-1.9 1.7-2.6.6-.6 1.8-.8 2.6-1.6a4 4 0 0 0 .6-5.3zM9 15l1.5 1.5',
  },
} satisfies Record<string, Drawing>;

export type IconName = keyof typeof drawings;

// The icon as SVG markup, one text high; `data-icon` names it.
export function icon(name: IconName): string {
  const d: Drawing = drawings[name];
  const stroke = d.stroke ? `<path d="${d.stroke}" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>` : '';
  const fill = d.fill ? `<path d="${d.fill}" fill="currentColor"/>` : '';
  return `<svg class="icon" data-icon="${name}" viewBox="0 0 24 24" width="1em" height="1em" aria-hidden="true" focusable="false">${stroke}${fill}</svg>`;
}

// An icon followed by its label, for a button or a row.
export function iconLabel(name: IconName, label: string): string {
  return `${icon(name)}<span>${label}</span>`;
}

// The icon as a DOM element.
export function iconElement(name: IconName): Element {
  const holder = document.createElement('span');
  holder.innerHTML = icon(name);
  return holder.firstElementChild as Element;
}

// Gives every element marked `data-icon-before="name"` (or `data-icon-after`) that icon before
// (or after) its own text.
export function placeIcons(root: ParentNode): void {
  root.querySelectorAll<HTMLElement>('[data-icon-before], [data-icon-after]').forEach((e) => {
    if (e.querySelector(':scope > svg.icon')) return;
    const before = e.dataset.iconBefore as IconName | undefined;
    const after = e.dataset.iconAfter as IconName | undefined;
    if (before && before in drawings) e.insertAdjacentHTML('afterbegin', icon(before));
    if (after && after in drawings) e.insertAdjacentHTML('beforeend', icon(after).replace('class="icon"', 'class="icon after"'));
  });
}

// Draws the icon on a canvas, `size` pixels square with its top left at (x, y).
export function drawIcon(ctx: CanvasRenderingContext2D, name: IconName, x: number, y: number, size: number, color: string): void {
  const d: Drawing = drawings[name];
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(size / 24, size / 24);
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  ctx.lineWidth = 2;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  if (d.stroke) ctx.stroke(new Path2D(d.stroke));
  if (d.fill) ctx.fill(new Path2D(d.fill));
  ctx.restore();
}
