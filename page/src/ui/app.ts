// What the page's modules share: the state record, the core, the worker link, and the views
// that other modules draw (preview, timeline, section panel, transport).
import type { PageCore } from '../../wasm/core';
import type { PageState } from '../state';
import type { WorkerLink } from './worker_link';

export interface Views {
  drawTimeline(): void;
  showMapInViewer(): void;
  renderSectionPanel(): void;
  stop(): void;
  playheadTime(): number;
  // Hit ticks start again from the playhead, for the maps now shown.
  replanTicks(): void;
  // Something on screen changed: one frame is drawn for it.
  requestFrame(): void;
}

export interface App {
  S: PageState;
  core: PageCore;
  worker: WorkerLink;
  views: Views;
}
