// Element look-up and the progress lines.
export function el<T extends HTMLElement = HTMLElement>(id: string): T {
  const e = document.getElementById(id);
  if (!e) throw new Error(`missing element #${id}`);
  return e as T;
}

// Sizes a canvas' backing store to its shown width and `height` CSS pixels at the screen's pixel
// ratio, and returns its width in CSS pixels and the ratio. Setting a canvas' size clears it and
// its state, even to the same size, so only a change is set.
export function fitCanvas(canvas: HTMLCanvasElement, height: number): { width: number; ratio: number } {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 800;
  const w = Math.round(width * ratio);
  const h = Math.round(height * ratio);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return { width, ratio };
}

export function show(id: string, on: boolean): void {
  el(id).classList.toggle('hidden', !on);
}

const statusOf: Record<string, string> = { prog: 'status', prog2: 'status2' };

// A missing fraction hides the bar; a missing text leaves the status line as it is. A new text
// is ordinary status: an error shown before it goes.
export function showProgress(bar: 'prog' | 'prog2', fraction?: number | null, text?: string | null): void {
  setProgress(bar, fraction, text, false);
}

// A long job reports its progress often: the analysis more than a hundred times. Each change shown
// repaints and composites the page, which on a machine that renders in software costs a tenth of
// a second of the cores the job itself runs on. So a new stage shows at once, and within a stage
// the bar moves at most four times a second.
const progressInterval = 250;

export function throttledProgress(
  show: (fraction: number, text: string) => void,
  now: () => number = () => performance.now(),
): (fraction: number, text: string) => void {
  let shownText: string | null = null;
  let shownAt = -Infinity;
  return (fraction, text) => {
    const t = now();
    if (text === shownText && t - shownAt < progressInterval) return;
    shownText = text;
    shownAt = t;
    show(fraction, text);
  };
}

// A stage whose length is not known (reading, decoding): the bar shows, striped and without a
// fraction, so that the page is seen to work from the moment the file arrives.
export function showWorking(bar: 'prog' | 'prog2', text: string): void {
  setProgress(bar, null, text, false);
  const b = el(bar);
  b.classList.remove('hidden');
  b.classList.add('busy');
}

// A failure on the status line, styled as one; the bar is hidden.
export function showError(bar: 'prog' | 'prog2', text: string): void {
  setProgress(bar, null, text, true);
}

function setProgress(bar: 'prog' | 'prog2', fraction: number | null | undefined, text: string | null | undefined, error: boolean): void {
  const b = el(bar);
  b.classList.remove('busy');
  if (fraction === undefined || fraction === null) {
    b.classList.add('hidden');
  } else {
    b.classList.remove('hidden');
    // The fill is scaled, not resized: a change of width lays the page out and paints it again on
    // every frame of the transition, which took a third off the worker's speed on a machine that
    // paints in software.
    (b.firstElementChild as HTMLElement).style.transform = `scaleX(${(Math.round(fraction * 1000) / 1000).toString()})`;
  }
  // Progress repeats its text many times; an unchanged line is left alone so that it is not
  // laid out and painted again each time.
  if (text !== undefined && text !== null) {
    const status = el(statusOf[bar] as string);
    if (status.textContent !== text || status.childElementCount) status.textContent = text;
    status.classList.toggle('err', error);
  }
}
