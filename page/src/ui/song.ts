// From a file to a mapped song on screen: decoding, analysis on the worker, maps from the core;
// or a level zip opened for preview.
import type { AnalysisRecord } from '../records';
import type { AnalysisAsk } from '../state';
import type { App } from './app';
import { channelsForAnalysis, decodeAudio, fallbackDecodeRate, markStage } from './audio';
import { clearCover, drawCover, showCover, useOwnCover } from './cover';
import { el, show, showError, showProgress, showWorking, throttledProgress } from './dom';
import { escapeHtml, formatBpm, formatTime, gridFitLevel } from './format';
import { logRejection } from './host';
import { mapperKey, settingsStore } from './settings';
import { carryOverrides } from './sections';
import { levelOpened, remap, setDetails, songAnalyzed } from './changes';
import type { SongDetails } from '../state';

// Each file the user opens outdates whatever earlier file is still being read or analysed.
let fileToken = 0;

const input = (id: string) => el<HTMLInputElement>(id);

export function openFile(app: App, file: File): Promise<void> {
  return /\.zip$/i.test(file.name) ? openMapZip(app, file) : loadSong(app, file);
}

// A decoded song waiting for its analysis; it becomes the page's song only once that is in, so
// a song that cannot be analysed leaves the previous one usable.
interface Candidate {
  file: File;
  // what the file's own tags say: they come before the file name, as on the command line
  tags: { title: string; artist: string; picture: Uint8Array | null };
  buffer: AudioBuffer;
  mono: Float32Array;
  right: Float32Array;
}

export async function loadSong(app: App, file: File): Promise<void> {
  const token = ++fileToken;
  app.views.stop();
  showWorking('prog', `Reading “${file.name}”…`);
  let candidate: Candidate;
  try {
    const bytes = await file.arrayBuffer();
    if (token !== fileToken) return;
    // Read before decoding, which takes the bytes over.
    const tags = app.core.songTags(new Uint8Array(bytes));
    showWorking('prog', `Decoding audio (${(bytes.byteLength / 1048576).toFixed(1)} MB)…`);
    const buffer = await decodeAudio(bytes, tags.sampleRate || fallbackDecodeRate);
    if (token !== fileToken) return;
    showWorking('prog', 'Preparing the analysis…');
    const channels = await channelsForAnalysis(buffer);
    let resampled;
    try {
      resampled = await app.worker.call(
        // A down-mix of more channels is no longer the file's integer samples.
        { kind: 'resample', channels, sampleRate: buffer.sampleRate, pcmBits: buffer.numberOfChannels <= 2 ? tags.pcmBits : 0 },
        channels.map((c) => c.buffer as ArrayBuffer),
      );
    } catch (e) {
      // The file decoded: bringing it to the analysis rate is the analysis' first step, and a
      // failure there is the analysis failing.
      logRejection(e);
      if (token === fileToken) showError('prog', `Could not analyse that song: ${(e as Error).message}`);
      return;
    }
    markStage('resampled');
    const { mono, right } = resampled;
    candidate = { file, tags, buffer, mono, right };
  } catch (e) {
    if (token === fileToken) showError('prog', `Could not decode that file: ${(e as Error).message}`);
    return;
  }
  if (token !== fileToken) return;
  await analyzeSong(app, {}, candidate, token);
}

// A new analysis of the current song with the tempo or meter the user set (added to what was set
// before), or of a freshly decoded one with nothing set.
export async function analyzeSong(app: App, ask: AnalysisAsk, candidate?: Candidate, token = fileToken): Promise<void> {
  const { S } = app;
  const asked: AnalysisAsk = candidate ? {} : { ...S.song.asked, ...ask };
  const now = S.song;
  const song = candidate ?? (now.file && now.buffer && now.mono && now.right ? { file: now.file, buffer: now.buffer, mono: now.mono, right: now.right } : null);
  if (!song) return;
  showProgress('prog', 0.05, 'Analyzing…');
  const started = performance.now();
  const mono = song.mono.slice();
  const right = song.right.slice();
  const report = throttledProgress((f, text) => showProgress('prog', f, text));
  let A: AnalysisRecord;
  try {
    const reply = await app.worker.call({ kind: 'analyze', mono, right, ...asked }, [mono.buffer, right.buffer], (stage, p) => {
      if (token === fileToken) report(0.05 + 0.95 * p, `${stage}…`);
    });
    A = reply.A;
  } catch (e) {
    logRejection(e);
    if (token === fileToken) showError('prog', `Could not analyse that song: ${(e as Error).message}`);
    return;
  }
  if (token !== fileToken) return;

  const reanalysis = !candidate && S.song.A !== null && S.song.mode === 'gen';
  const old = reanalysis && S.song.A ? S.song.A.sections : null;
  if (candidate) {
    const fromName = app.core.namesFromFileName(candidate.file.name);
    showDetails(app, {
      title: candidate.tags.title || fromName.title,
      artist: candidate.tags.artist || fromName.artist,
      mapper: settingsStore.get(mapperKey, ''),
    });
    show('songForm', true);
    clearCover();
  }
  app.core.setAnalysis(A);
  if (old) carryOverrides(old, A.sections);
  songAnalyzed(app, A, asked, candidate);
  show('monoNote', !A.stereoSplit);
  showProgress('prog', null, `Analyzed in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  showPanels(app, true);
  renderAnalysisChips(app);
  remap(app);
  // The picture in the song's tags is its cover, as on the command line; else one is drawn.
  const picture = candidate?.tags.picture;
  const unusable = picture ? await useOwnCover(app, new Blob([picture.slice().buffer])) : '';
  if (!S.song.coverIsCustom) await drawCover(app);
  if (unusable) showError('prog', `The song’s own picture can’t be the cover (${unusable}) — a cover was drawn instead`);
}

// The song's fields into the record and onto the form.
function showDetails(app: App, details: SongDetails): void {
  setDetails(app, details);
  input('title').value = details.title;
  input('artist').value = details.artist;
  input('mapper').value = details.mapper;
}

export function showPanels(app: App, generated: boolean): void {
  show('anaPanel', true);
  for (const id of ['setPanel', 'expPanel', 'bpmRow', 'coverRow']) show(id, generated);
  show('zipBadge', !generated);
  show('empty', false);
  el<HTMLButtonElement>('playBtn').disabled = false;
  if (!generated) show('secPanel', false);
  else app.views.renderSectionPanel();
}

export function renderAnalysisChips(app: App): void {
  const A = app.S.song.A;
  if (!A) return;
  const asked = app.S.song.asked;
  const setByYou = '<small class="dim"> · set by you</small>';
  const p90 = A.gridFit ? Math.round(A.gridFit.p90 * 1000) : 0;
  const fit = gridFitLevel(A.gridFit ? A.gridFit.p90 : 0, app.core.constants.gridFit);
  const grid = !A.constantTempo
    ? `<span class="chip warn" title="Tempo drifts — notes follow the tracked beats instead of a fixed grid"><b>Live tempo</b> follows the band${asked.bpm ? ' around your tempo' : ''}</span>`
    : fit === 'ok'
      ? `<span class="chip ok" title="Beats line up with a fixed grid"><b>Locked grid</b> ±${p90} ms</span>`
      : fit === 'warn'
        ? `<span class="chip warn" title="The beats stray from this fixed grid: notes may sit a little off the music"><b>Loose grid</b> ±${p90} ms</span>`
        : `<span class="chip bad" title="The song's beats do not follow this tempo: notes will drift off the music"><b>Grid misses the beats</b> ±${p90} ms</span>`;
  el('chips').innerHTML = [
    `<span class="chip"><b class="mono">${formatBpm(A.bpm)}</b> BPM${asked.bpm ? setByYou : ''}</span>`,
    `<span class="chip"><b>${A.meter}/4</b> time${asked.meter ? setByYou : ''}</span>`,
    grid,
    `<span class="chip"><b>${A.sections.length}</b> sections</span>`,
    `<span class="chip"><b>${formatTime(A.duration)}</b></span>`,
  ].join('');
  input('bpmIn').value = String(Math.round(A.bpm * 100) / 100);
  el('meterSeg')
    .querySelectorAll<HTMLButtonElement>('button')
    .forEach((b) => b.classList.toggle('on', b.dataset.v === String(asked.meter ?? 'auto')));
}

// A level's texts are shown only so far: a title of a megabyte would hold up the page for
// seconds each time it is laid out, and no line or field shows more than this.
const maxFieldChars = 1000;
const maxLineChars = 200;
export function shownText(text: string, max: number): string {
  const chars = Array.from(text.length > 4 * max ? text.slice(0, 4 * max) : text);
  return chars.length > max ? `${chars.slice(0, max).join('')}…` : text;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function openMapZip(app: App, file: File): Promise<void> {
  const { S } = app;
  const token = ++fileToken;
  app.views.stop();
  showProgress('prog', 0.1, 'Opening map…');
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { level } = await app.worker.call({ kind: 'import', bytes }, [bytes.buffer]);
    if (token !== fileToken) return;
    if (!level.maps.length) throw new Error('no playable difficulties found');
    // A level shared without its song still shows its maps, stats and flow; it cannot play.
    const buffer = level.audio ? await decodeAudio(level.audio.slice().buffer) : null;
    if (token !== fileToken) return;
    // The steps of a large level each take their own turn, so the page answers in between.
    await nextTurn();
    const loud = buffer ? app.core.loudness(buffer.getChannelData(0), buffer.sampleRate) : null;
    await nextTurn();
    if (token !== fileToken) return;

    levelOpened(app, file, level, buffer, loud);

    // A cover that claims more pixels than a cover may have is never handed to the decoder.
    const coverFits = !level.cover || app.core.pictureFits(level.cover);
    if (level.cover && coverFits) showCover(new Blob([level.cover.slice().buffer]));
    else clearCover();
    const shown = (text: string | null | undefined) => shownText(text ?? '', maxFieldChars);
    showDetails(app, { title: shown(level.meta.title), artist: shown(level.meta.artist), mapper: shown(level.meta.mapper) });
    show('songForm', true);
    showPanels(app, false);
    show('secPanel', false);

    const mapper = shownText(level.meta.mapper ?? '', maxLineChars);
    el('chips').innerHTML = [
      `<span class="chip"><b class="mono">${level.bpm}</b> BPM</span>`,
      `<span class="chip"><b>${level.maps.length}</b> difficulties</span>`,
      buffer ? `<span class="chip"><b>${formatTime(buffer.duration)}</b></span>` : '<span class="chip warn">no song</span>',
      `<span class="chip">mapped by <b>${escapeHtml(mapper || '?')}</b></span>`,
    ].join('');
    el<HTMLButtonElement>('playBtn').disabled = !buffer;
    const what = buffer ? '' : ' without its song: stats and flow only, no playback';
    showProgress(
      'prog',
      null,
      `Previewing “${shownText(S.song.details.title, maxLineChars)}”${what} — drop an audio file to make a new map${coverFits ? '' : ' · its cover picture can’t be shown'}`,
    );
    app.views.refreshShown();
  } catch (e) {
    if (token === fileToken) showError('prog', `Could not open that map: ${(e as Error).message}`);
  }
}
