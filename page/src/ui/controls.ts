// Steering the generator: difficulties, style, the whole-song and per-section layer focus,
// variety, walls, density, squats, lights, reroll; and the section editor with its split,
// merge and clear. The controls show the mapping options and change them through ui/changes.ts;
// slider drags ask for the remap after a short wait.
import { layerOrder, type Layer, type LayerWeights, type Section } from '../records';
import type { MappingOptions } from '../state';
import type { NumberOption } from '../../wasm/core';
import type { App } from './app';
import {
  canUndo,
  changeMapping,
  changeSelectedSections,
  clearSectionOverrides,
  editSections,
  selectSections,
  selectedSections,
  undo,
  vocabularyOn,
} from './changes';
import { el, show, showProgress } from './dom';
import { escapeHtml, formatTime } from './format';
import { formatWeight, nextSeed, percent, presetName, varietyLabel, wallLabel } from './labels';
import { icon } from './icons';
import { mergeWithNext, splitAt } from './sections';
import { layerColors, layerLabels, leadIcons, levelColors } from './tables';

const sliderWait = 80;
const layerWait = 120;

const input = (id: string) => el<HTMLInputElement>(id);

// A slider or number field takes its bounds and step from the core's option table.
function setRange(field: HTMLInputElement, o: NumberOption): void {
  field.min = String(o.min);
  field.max = String(o.max);
  field.step = String(o.step);
}
const leadIcon = (lead: string): string => {
  const name = leadIcons[lead];
  return name ? icon(name) : '';
};

export interface Controls {
  renderSectionPanel(): void;
  renderMapping(): void;
  selectSection(index: number, additive: boolean): void;
  // Ctrl+Z (Cmd+Z) takes back the last section edit or reroll; the returned function unhooks it.
  wireUndoKey(): () => void;
}

// Whether the key goes to a text the user is typing, whose own undo it is.
function editingText(): boolean {
  const a = document.activeElement;
  if (!a) return false;
  if (a.tagName === 'TEXTAREA' || (a as HTMLElement).isContentEditable) return true;
  return a.tagName === 'INPUT' && !['range', 'checkbox', 'radio', 'button', 'submit', 'file', 'color'].includes((a as HTMLInputElement).type);
}

// The sliders and boxes of the Mapping panel, by element id, with the option each one sets.
const sliders = ['density', 'walls', 'variety'] as const satisfies readonly (keyof MappingOptions)[];
const boxes = ['squats', 'lights', 'autoLead'] as const satisfies readonly (keyof MappingOptions)[];

export function makeControls(app: App): Controls {
  const { S } = app;
  const presets = app.core.constants.focusPresets;
  const ranges = app.core.constants.options;
  for (const id of sliders) setRange(input(id), ranges[id]);
  setRange(input('secDensity'), ranges.sectionDensity);
  setRange(input('bpmIn'), ranges.tempo);
  const weight = ranges.layerWeight;

  // The focus a section starts from: the one the core mapped it with.
  const effectiveFocus = (s: Section): LayerWeights => {
    if (s.focus) return { ...s.focus };
    const A = S.song.A;
    const mapped = A ? S.shown.sectionFocus[A.sections.indexOf(s)] : undefined;
    return { ...(mapped ?? S.mapping.songFocus) };
  };

  function makeLayerEditor(
    presetRow: HTMLElement,
    sliderGrid: HTMLElement,
    get: () => LayerWeights,
    set: (f: LayerWeights, waitMs: number) => void,
  ): () => void {
    presetRow.innerHTML = presets.map((p) => `<button class="small" data-preset="${escapeHtml(p.name)}">${escapeHtml(p.name)}</button>`).join('');
    sliderGrid.innerHTML = layerOrder
      .map(
        (l) =>
          `<span><i style="display:inline-block;width:10px;height:10px;border-radius:5px;margin-right:6px;background:${layerColors[l]}"></i>${escapeHtml(layerLabels[l])}</span>` +
          `<input type="range" min="${weight.min}" max="${weight.max}" step="${weight.step}" data-layer="${l}">` +
          `<span class="mono" style="text-align:right" data-value="${l}"></span>`,
      )
      .join('');
    const refresh = () => {
      const focus = get();
      for (const l of layerOrder) {
        const slider = sliderGrid.querySelector<HTMLInputElement>(`input[data-layer="${l}"]`)!;
        slider.value = String(focus[l] ?? 1);
        sliderGrid.querySelector<HTMLElement>(`[data-value="${l}"]`)!.textContent = formatWeight(Number(slider.value));
      }
      const name = presetName(focus, presets);
      presetRow.querySelectorAll<HTMLButtonElement>('button').forEach((b) => b.classList.toggle('on', b.dataset.preset === name));
    };
    sliderGrid.querySelectorAll<HTMLInputElement>('input[type="range"]').forEach((slider) => {
      slider.addEventListener('input', () => set({ ...get(), [slider.dataset.layer as Layer]: Number(slider.value) }, layerWait));
    });
    presetRow.querySelectorAll<HTMLButtonElement>('button').forEach((b) => {
      b.addEventListener('click', () => {
        const p = presets.find((x) => x.name === b.dataset.preset);
        if (p) set({ ...p.weights }, 0);
      });
    });
    return refresh;
  }

  // Difficulty toggles, in preset order; never none.
  const names = app.core.constants.difficulties.map((d) => d.name);
  el('diffs').innerHTML = names
    .map((n) => `<label class="toggle"><input type="checkbox" data-diff="${escapeHtml(n)}"> ${escapeHtml(app.core.difficultyLabel(n))}</label>`)
    .join('');
  const diffBoxes = el('diffs').querySelectorAll<HTMLInputElement>('input');
  diffBoxes.forEach((box) =>
    box.addEventListener('change', () => {
      const diffs = new Set(S.mapping.diffs);
      if (box.checked) diffs.add(box.dataset.diff as string);
      else if (diffs.size > 1) diffs.delete(box.dataset.diff as string);
      changeMapping(app, { diffs });
    }),
  );

  const styleButtons = el('style').querySelectorAll<HTMLButtonElement>('button');
  styleButtons.forEach((b) => b.addEventListener('click', () => changeMapping(app, { style: b.dataset.v === 'punch' ? 'punch' : 'flow' })));

  // The movement is remembered across visits and regenerates the maps at once.
  const movementButtons = el('movement').querySelectorAll<HTMLButtonElement>('button');
  movementButtons.forEach((b) => b.addEventListener('click', () => changeMapping(app, { movement: b.dataset.v === 'classic' ? 'classic' : 'natural' })));

  for (const id of sliders) input(id).addEventListener('input', () => changeMapping(app, { [id]: Number(input(id).value) }, sliderWait));
  for (const id of boxes) input(id).addEventListener('input', () => changeMapping(app, { [id]: input(id).checked }, sliderWait));
  // Bombs and arcs are remembered across visits, as the movement is.
  for (const id of ['bombs', 'arcs'] as const) input(id).addEventListener('input', () => changeMapping(app, { [id]: input(id).checked }, sliderWait));

  el('reroll').addEventListener('click', () => changeMapping(app, { seed: nextSeed(S.mapping.seed) }));

  const refreshSongEditor = makeLayerEditor(
    el('songPresets'),
    el('songLayers'),
    () => S.mapping.songFocus,
    (f, wait) => changeMapping(app, { songFocus: f }, wait),
  );
  const refreshSectionEditor = makeLayerEditor(
    el('secPresets'),
    el('secLayers'),
    () => {
      const first = selectedSections(app)[0];
      return first ? effectiveFocus(first) : S.mapping.songFocus;
    },
    (f, wait) => changeSelectedSections(app, (s) => (s.focus = { ...f }), 'focus', wait),
  );

  // Every control of the panel from the options, so that the options are the one record of them.
  function renderMapping(): void {
    const m = S.mapping;
    diffBoxes.forEach((box) => (box.checked = m.diffs.has(box.dataset.diff as string)));
    styleButtons.forEach((x) => x.classList.toggle('on', x.dataset.v === m.style));
    // Punch maps are dots, placed the same in either movement: the choice waits for arrows.
    movementButtons.forEach((x) => {
      x.classList.toggle('on', x.dataset.v === m.movement);
      x.disabled = m.style === 'punch';
    });
    for (const id of sliders) if (Number(input(id).value) !== m[id]) input(id).value = String(m[id]);
    for (const id of boxes) input(id).checked = m[id];
    const on = vocabularyOn(m);
    input('bombs').checked = on.bombs;
    input('arcs').checked = on.arcs;
    // Punch maps have no arrows to follow.
    input('arcs').disabled = m.style === 'punch';
    el('densVal').textContent = percent(m.density);
    el('wallVal').textContent = wallLabel(m.walls);
    el('varVal').textContent = varietyLabel(m.variety);
    refreshSongEditor();
  }
  renderMapping();

  let shownChips = '';
  function renderSectionPanel(): void {
    const A = S.song.A;
    if (!A || S.song.mode !== 'gen') {
      show('secPanel', false);
      return;
    }
    show('secPanel', true);
    el<HTMLButtonElement>('secUndo').disabled = !canUndo(app);
    const autoLead = S.mapping.autoLead;
    const chips = A.sections
      .map((s, i) => {
        let tip = `${formatTime(s.start)}–${formatTime(s.end)}`;
        if (s.lead) tip += ` · detected lead: ${s.lead} (${Math.round((s.leadConf ?? 0) * 100)}% clear)`;
        let extra = '';
        if (s.focus) extra = ` <span style="color:var(--warn)">${icon('star')}${escapeHtml(presetName(s.focus, presets))}</span>`;
        else if (autoLead && s.lead) {
          extra = ` <span style="opacity:.85">${leadIcon(s.lead)}${escapeHtml(s.lead)}`;
          if (s.lead2) extra += ` + ${leadIcon(s.lead2)}${escapeHtml(s.lead2)}`;
          if (s.pulse) extra += ` · ${icon('note')}${escapeHtml(s.pulse)}`;
          extra += '</span>';
        }
        const swatch = `<i style="display:inline-block;width:8px;height:8px;border-radius:2px;margin-right:6px;outline:1px solid #ffffff40;background:${levelColors[s.level] ?? '#2b2a6e'}"></i>`;
        return `<button class="small${S.shown.sel.includes(i) ? ' sel' : ''}" data-sec="${i}" title="${escapeHtml(tip)}">${swatch}${escapeHtml(s.label)} · ${escapeHtml(s.level)}${extra}</button>`;
      })
      .join('');
    // Most remaps leave the chips as they were: parsing them again (icons and all) is skipped.
    if (chips !== shownChips) {
      shownChips = chips;
      el('secChips').innerHTML = chips;
      el('secChips')
        .querySelectorAll<HTMLButtonElement>('button')
        .forEach((b) => b.addEventListener('click', (e) => selectSection(Number(b.dataset.sec), e.shiftKey)));
    }
    const sel = selectedSections(app);
    if (!sel.length) {
      show('secEditor', false);
      return;
    }
    show('secEditor', true);
    const first = sel[0] as Section;
    if (sel.length === 1) {
      let html = `${escapeHtml(first.label)} · ${escapeHtml(first.level)} <small>${formatTime(first.start)} – ${formatTime(first.end)}</small>`;
      if (!first.focus && autoLead && first.lead) {
        let auto = `auto: ${leadIcon(first.lead)}${escapeHtml(first.lead)}`;
        auto += first.lead2 ? ` + ${leadIcon(first.lead2)}${escapeHtml(first.lead2)} co-lead` : ' lead';
        if (first.pulse) auto += ` · beat carried by ${icon('note')}${escapeHtml(first.pulse)}`;
        html += ` <small>${auto}</small>`;
      }
      el('secTitle').innerHTML = html;
    } else {
      el('secTitle').innerHTML = `${sel.length} sections <small>${sel.map((s) => escapeHtml(s.label)).join(', ')}</small>`;
    }
    const override = sel.every((s) => !!s.focus);
    input('secOverride').checked = override;
    el('secPresets').classList.toggle('off', !override);
    el('secLayers').classList.toggle('off', !override);
    const d = first.densityMult ?? 1;
    input('secDensity').value = String(d);
    el('secDensVal').textContent = percent(d);
    refreshSectionEditor();
  }

  function selectSection(index: number, additive: boolean): void {
    const sel = S.shown.sel;
    if (additive) selectSections(app, sel.includes(index) ? sel.filter((i) => i !== index) : [...sel, index]);
    else selectSections(app, sel.length === 1 && sel[0] === index ? [] : [index]);
  }

  input('secOverride').addEventListener('change', () => {
    const on = input('secOverride').checked;
    changeSelectedSections(
      app,
      (s) => {
        if (on) s.focus = { ...(s.focus ?? effectiveFocus(s)) };
        else delete s.focus;
      },
      'override',
    );
  });
  input('secDensity').addEventListener('input', () => {
    const v = Number(input('secDensity').value);
    changeSelectedSections(app, (s) => (s.densityMult = v), 'density', layerWait);
  });
  el('secClear').addEventListener('click', () => clearSectionOverrides(app));
  el('secUndo').addEventListener('click', () => undo(app));
  el('secSplit').addEventListener('click', () => {
    const A = S.song.A;
    if (!A) return;
    const t = app.views.playheadTime();
    if (!A.sections.some((s) => s.start <= t && t < s.end)) return;
    const edit = splitAt(A.sections, A.bars, t);
    if (edit) editSections(app, edit);
    else showProgress('prog', null, 'That section is a single bar — nothing to split.');
  });
  el('secMerge').addEventListener('click', () => {
    const A = S.song.A;
    if (!A || !S.shown.sel.length) return;
    const edit = mergeWithNext(A.sections, Math.min(...S.shown.sel));
    if (edit) editSections(app, edit);
  });

  function wireUndoKey(): () => void {
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== 'KeyZ' || !(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || editingText()) return;
      if (undo(app)) e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }

  return { renderSectionPanel, renderMapping, selectSection, wireUndoKey };
}
