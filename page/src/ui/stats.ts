// The difficulty tabs and the "Map stats" table.
import { layerOrder, type MapRecord, type MapStats } from '../records';
import type { App } from './app';
import { goToIssue, showTab } from './changes';
import { el, show } from './dom';
import { escapeHtml, formatClock } from './format';
import { layerColors } from './tables';

// Generated maps in preset order of the chosen difficulties; imported ones in import order.
export function tabNames(app: App): string[] {
  const { S } = app;
  if (S.song.mode === 'zip') return S.song.loaded ? S.song.loaded.maps.map((m) => m.name) : [];
  return app.core.constants.difficulties.map((d) => d.name).filter((n) => S.mapping.diffs.has(n) && S.shown.maps?.[n]);
}

export function renderTabs(app: App): void {
  const { S } = app;
  const row = el('tabs');
  row.innerHTML = tabNames(app)
    .map((n) => `<button data-tab="${escapeHtml(n)}"${n === S.shown.tab ? ' class="on"' : ''}>${escapeHtml(app.core.difficultyLabel(n))}</button>`)
    .join('');
  row.querySelectorAll<HTMLButtonElement>('button').forEach((b) => {
    b.addEventListener('click', () => showTab(app, b.dataset.tab as string));
  });
}

function leadBar(stats: MapStats): string {
  const leads = stats.leads;
  if (!leads) return '<span class="dim">—</span>';
  const total = layerOrder.reduce((sum, l) => sum + (leads[l] ?? 0), 0) || 1;
  const parts = layerOrder.map((l) => {
    const share = (leads[l] ?? 0) / total;
    return `<i style="width:${(share * 100).toFixed(3)}%;background:${layerColors[l]}" title="${l} ${Math.round(share * 100)}%"></i>`;
  });
  return `<div class="leadbar">${parts.join('')}</div>`;
}

export function renderStats(app: App): void {
  const { S } = app;
  const body = el('stats');
  const maps: MapRecord[] = S.shown.maps ? Object.values(S.shown.maps) : [];
  if (!maps.length) {
    body.innerHTML = '<tr><td colspan="11" class="dim">—</td></tr>';
    return;
  }
  body.innerHTML = maps
    .map((m) => {
      const st: MapStats = m.stats ?? { notes: m.notes.length, nps: 0, peakNps: 0, doubles: 0 };
      const badge = S.shown.badges[m.name];
      const look = badge?.bad ? ' bad' : badge?.text === 'empty' ? ' blank' : '';
      // A badge with issues opens their list.
      const flow = !badge
        ? ''
        : badge.bad
          ? `<button class="badge${look}" data-flow="${escapeHtml(m.name)}" title="${escapeHtml(badge.tooltip)}">${escapeHtml(badge.text)}</button>`
          : `<span class="badge${look}">${escapeHtml(badge.text)}</span>`;
      return (
        `<tr><td>${escapeHtml(app.core.difficultyLabel(m.name))}</td>` +
        `<td class="n">${st.notes}</td><td class="n">${st.nps.toFixed(2)}</td><td class="n">${st.peakNps.toFixed(2)}</td>` +
        `<td class="n">${st.doubles}</td><td>${m.walls.length}</td>` +
        `<td class="n">${st.bombs ?? m.bombs?.length ?? 0}</td><td class="n">${st.arcs ?? m.arcs?.length ?? 0}</td><td class="n">${st.chains ?? m.chains?.length ?? 0}</td>` +
        `<td>${leadBar(st)}</td><td>${flow}</td></tr>`
      );
    })
    .join('');
  body.querySelectorAll<HTMLButtonElement>('button[data-flow]').forEach((b) => b.addEventListener('click', () => openFlowList(app, b.dataset.flow as string)));
  // An open list follows its map: edits and remaps change its issues.
  if (openList && S.shown.badges[openList]) renderFlowList(app, openList);
  else closeFlowList();
}

let openList: string | null = null;

export function openFlowList(app: App, name: string): void {
  openList = name;
  renderFlowList(app, name);
  el('flowList').scrollIntoView({ block: 'nearest' });
}

export function closeFlowList(): void {
  openList = null;
  show('flowList', false);
}

// Every issue of one map; choosing one shows that difficulty there with the notes of that moment
// picked.
function renderFlowList(app: App, name: string): void {
  const badge = app.S.shown.badges[name];
  if (!badge?.bad) {
    closeFlowList();
    return;
  }
  show('flowList', true);
  el('flowTitle').textContent = `Flow issues — ${app.core.difficultyLabel(name)}`;
  el('flowItems').innerHTML = badge.issues
    .map((i, k) => `<li><button data-issue="${k}">${escapeHtml(i.msg)} <span class="mono dim">@${formatClock(i.t)}</span></button></li>`)
    .join('');
  const more = badge.total - badge.issues.length;
  el('flowMore').textContent = more > 0 ? `and ${more} more` : '';
  el('flowItems')
    .querySelectorAll<HTMLButtonElement>('button[data-issue]')
    .forEach((b) =>
      b.addEventListener('click', () => {
        const issue = badge.issues[Number(b.dataset.issue)];
        if (issue) goToIssue(app, name, issue.t);
        b.classList.add('sel');
      }),
    );
}
