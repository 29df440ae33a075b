// The page's frame loop, which draws only when something on screen moves: while the song plays
// or the hologram is orbited, and once after any other change (a seek, a resize, new maps, another
// view). A still page draws nothing, which leaves a software renderer's cores to the analysis.
import type { PageClock } from './clock';

export class FrameLoop {
  private pending: number | null = null;
  private disposed = false;

  // `draw` draws one frame and answers whether the next one is wanted at once.
  constructor(
    private readonly clock: PageClock,
    private readonly draw: () => boolean,
  ) {}

  // Asks for one frame; asking again before it is drawn asks for nothing more.
  request(): void {
    if (this.pending !== null || this.disposed) return;
    this.pending = this.clock.frame(() => {
      this.pending = null;
      if (this.draw()) this.request();
    });
  }

  get running(): boolean {
    return this.pending !== null;
  }

  dispose(): void {
    this.disposed = true;
    this.clock.cancelFrame(this.pending);
    this.pending = null;
  }
}
