// What the page's modules share: the state record, the core, the worker link, the page clock,
// and the views that other modules draw (preview, timeline, panels, transport).
import type { PageCore } from '../../wasm/core';
import type { PageState } from '../state';
import type { PageClock } from './clock';
import type { WorkerLink } from './worker_link';

export interface Views {
  drawTimeline(): void;
  showMapInViewer(): void;
  renderSectionPanel(): void;
  // The Mapping panel's controls set from the mapping options.
  renderMapping(): void;
  // Everything that shows the maps: tabs, stats, timeline, preview, section panel, hit ticks.
  refreshShown(): void;
  stop(): void;
  playheadTime(): number;
  seek(t: number): void;
  play(): void;
  // Hit ticks start again from the playhead, for the maps now shown.
  replanTicks(): void;
  // Something on screen changed: one frame is drawn for it.
  requestFrame(): void;
}

export interface App {
  S: PageState;
  core: PageCore;
  worker: WorkerLink;
  clock: PageClock;
  views: Views;
}
