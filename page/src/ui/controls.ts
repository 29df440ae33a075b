// Steering the generator: difficulties, style, the whole-song and per-section layer focus,
// variety, walls, density, squats, lights, reroll; and the section editor with its split,
// merge and clear. Every change ends in a remap, slider drags after a short wait.
import { layerOrder, type Layer, type LayerWeights, type Section } from '../records';
import type { App } from './app';
import type { PageClock } from './clock';
import { el, show, showProgress } from './dom';
import { escapeHtml, formatTime } from './format';
import { formatWeight, nextSeed, percent, presetName, varietyLabel, wallLabel } from './labels';
import { movementKey, rememberedMovement, settingsStore } from './settings';
import { icon } from './icons';
import { layerColors, layerLabels, leadIcons, levelColors } from './tables';

const sliderWait = 80;
const layerWait = 120;

const input = (id: string) => el<HTMLInputElement>(id);
const leadIcon = (lead: string): string => {
  const name = leadIcons[lead];
  return name ? icon(name) : '';
};

export interface Controls {
  renderSectionPanel(): void;
  selectSection(index: number, additive: boolean): void;
  refreshSongEditor(): void;
}

export function makeControls(app: App, clock: PageClock, remap: () => void): Controls {
  const { S } = app;
  const presets = app.core.constants.focusPresets;
  const timers = new Map<string, number>();
  const later = (key: string, ms: number) => {
    clock.cancel(timers.get(key) ?? null);
    timers.set(
      key,
      clock.after(ms, () => {
        timers.delete(key);
        remap();
      }),
    );
  };

  // The focus a section starts from: the one the core mapped it with.
  const effectiveFocus = (s: Section): LayerWeights => {
    if (s.focus) return { ...s.focus };
    const mapped = S.A ? S.sectionFocus[S.A.sections.indexOf(s)] : undefined;
    return { ...(mapped ?? S.songFocus) };
  };
  const selected = (): Section[] => (S.A ? S.sel.map((i) => S.A!.sections[i]).filter((s): s is Section => !!s) : []);

  function makeLayerEditor(
    presetRow: HTMLElement,
    sliderGrid: HTMLElement,
    get: () => LayerWeights,
    set: (f: LayerWeights) => void,
    waitKey: string,
  ): () => void {
    presetRow.innerHTML = presets.map((p) => `<button class="small" data-preset="${escapeHtml(p.name)}">${escapeHtml(p.name)}</button>`).join('');
    sliderGrid.innerHTML = layerOrder
      .map(
        (l) =>
          `<span><i style="display:inline-block;width:10px;height:10px;border-radius:5px;margin-right:6px;background:${layerColors[l]}"></i>${escapeHtml(layerLabels[l])}</span>` +
          `<input type="range" min="0" max="2" step="0.05" data-layer="${l}">` +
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
      slider.addEventListener('input', () => {
        set({ ...get(), [slider.dataset.layer as Layer]: Number(slider.value) });
        refresh();
        later(waitKey, layerWait);
      });
    });
    presetRow.querySelectorAll<HTMLButtonElement>('button').forEach((b) => {
      b.addEventListener('click', () => {
        const p = presets.find((x) => x.name === b.dataset.preset);
        if (!p) return;
        set({ ...p.weights });
        refresh();
        remap();
      });
    });
    return refresh;
  }

  // Difficulty toggles, in preset order; never none.
  const names = app.core.constants.difficulties.map((d) => d.name);
  el('diffs').innerHTML = names
    .map(
      (n) =>
        `<label class="toggle"><input type="checkbox" data-diff="${escapeHtml(n)}"${S.diffs.has(n) ? ' checked' : ''}> ${escapeHtml(app.core.difficultyLabel(n))}</label>`,
    )
    .join('');
  el('diffs')
    .querySelectorAll<HTMLInputElement>('input')
    .forEach((box) =>
      box.addEventListener('change', () => {
        const n = box.dataset.diff as string;
        if (box.checked) S.diffs.add(n);
        else if (S.diffs.size > 1) S.diffs.delete(n);
        else box.checked = true;
        remap();
      }),
    );

  el('style')
    .querySelectorAll<HTMLButtonElement>('button')
    .forEach((b) =>
      b.addEventListener('click', () => {
        el('style')
          .querySelectorAll('button')
          .forEach((x) => x.classList.toggle('on', x === b));
        S.style = b.dataset.v === 'punch' ? 'punch' : 'flow';
        showMovement();
        remap();
      }),
    );

  // The movement is remembered across visits and regenerates the maps at once.
  S.movement = rememberedMovement(settingsStore);
  const movementButtons = el('movement').querySelectorAll<HTMLButtonElement>('button');
  // Punch maps are dots, placed the same in either movement: the choice waits for arrows.
  const showMovement = () =>
    movementButtons.forEach((x) => {
      x.classList.toggle('on', x.dataset.v === S.movement);
      x.disabled = S.style === 'punch';
    });
  showMovement();
  movementButtons.forEach((b) =>
    b.addEventListener('click', () => {
      S.movement = b.dataset.v === 'classic' ? 'classic' : 'natural';
      settingsStore.set(movementKey, S.movement);
      showMovement();
      remap();
    }),
  );

  const setLabels = () => {
    el('densVal').textContent = percent(Number(input('density').value));
    el('wallVal').textContent = wallLabel(Number(input('walls').value));
    el('varVal').textContent = varietyLabel(Number(input('variety').value));
  };
  for (const id of ['density', 'walls', 'squats', 'lights', 'autoLead', 'variety']) {
    input(id).addEventListener('input', () => {
      setLabels();
      later('sliders', sliderWait);
    });
  }
  setLabels();

  el('reroll').addEventListener('click', () => {
    S.seed = nextSeed(S.seed);
    remap();
  });

  const refreshSongEditor = makeLayerEditor(
    el('songPresets'),
    el('songLayers'),
    () => S.songFocus,
    (f) => {
      S.songFocus = f;
    },
    'song',
  );
  refreshSongEditor();
  const refreshSectionEditor = makeLayerEditor(
    el('secPresets'),
    el('secLayers'),
    () => {
      const first = selected()[0];
      return first ? effectiveFocus(first) : S.songFocus;
    },
    (f) => {
      for (const s of selected()) s.focus = { ...f };
    },
    'section',
  );

  function renderSectionPanel(): void {
    if (!S.A || S.mode !== 'gen') {
      show('secPanel', false);
      return;
    }
    show('secPanel', true);
    const autoLead = input('autoLead').checked;
    el('secChips').innerHTML = S.A.sections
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
        return `<button class="small${S.sel.includes(i) ? ' sel' : ''}" data-sec="${i}" title="${escapeHtml(tip)}">${swatch}${escapeHtml(s.label)} · ${escapeHtml(s.level)}${extra}</button>`;
      })
      .join('');
    el('secChips')
      .querySelectorAll<HTMLButtonElement>('button')
      .forEach((b) => b.addEventListener('click', (e) => selectSection(Number(b.dataset.sec), e.shiftKey)));
    const sel = selected();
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
    if (additive) {
      S.sel = S.sel.includes(index) ? S.sel.filter((i) => i !== index) : [...S.sel, index];
    } else {
      S.sel = S.sel.length === 1 && S.sel[0] === index ? [] : [index];
    }
    renderSectionPanel();
    app.views.drawTimeline();
  }

  input('secOverride').addEventListener('change', () => {
    for (const s of selected()) {
      if (input('secOverride').checked) s.focus = { ...(s.focus ?? effectiveFocus(s)) };
      else delete s.focus;
    }
    remap();
  });
  input('secDensity').addEventListener('input', () => {
    const v = Number(input('secDensity').value);
    el('secDensVal').textContent = percent(v);
    for (const s of selected()) s.densityMult = v;
    later('secDensity', layerWait);
  });
  el('secClear').addEventListener('click', () => {
    if (!S.A) return;
    for (const s of S.A.sections) {
      delete s.focus;
      delete s.densityMult;
    }
    remap();
  });
  el('secSplit').addEventListener('click', () => {
    const A = S.A;
    if (!A) return;
    const t = app.views.playheadTime();
    const i = A.sections.findIndex((s) => s.start <= t && t < s.end);
    const s = A.sections[i];
    if (!s) return;
    let at = -1;
    let best = Infinity;
    for (let b = s.startBar + 1; b <= s.endBar - 1; b++) {
      const bar = A.bars[b];
      if (!bar) continue;
      const d = Math.abs(bar.start - t);
      if (d < best) {
        best = d;
        at = b;
      }
    }
    if (at < 0) {
      showProgress('prog', null, 'That section is a single bar — nothing to split.');
      return;
    }
    const cut = (A.bars[at] as { start: number }).start;
    const copy = (x: Section): Section => JSON.parse(JSON.stringify(x)) as Section;
    const first = { ...copy(s), endBar: at, end: cut };
    const second = { ...copy(s), startBar: at, start: cut, label: `${s.label}′` };
    A.sections.splice(i, 1, first, second);
    S.sel = [t < first.end ? i : i + 1];
    remap();
  });
  el('secMerge').addEventListener('click', () => {
    const A = S.A;
    if (!A || !S.sel.length) return;
    const i = Math.min(...S.sel);
    const a = A.sections[i];
    const b = A.sections[i + 1];
    if (!a || !b) return;
    const merged: Section = {
      ...(JSON.parse(JSON.stringify(a)) as Section),
      end: b.end,
      endBar: b.endBar,
      intensity: Math.max(a.intensity, b.intensity),
      level: b.intensity > a.intensity ? b.level : a.level,
    };
    A.sections.splice(i, 2, merged);
    S.sel = [i];
    remap();
  });

  return { renderSectionPanel, selectSection, refreshSongEditor };
}
