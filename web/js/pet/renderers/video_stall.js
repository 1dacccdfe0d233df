/**
 * `StallWatch`: notices a clip whose time stands still while it should be playing. WebKit's
 * GStreamer backend can leave the pipeline paused under an element that still reports playing,
 * after a seek (a loop's restart, an entry seek) while the page reads the video's frames: the pet
 * froze in its idle pose, or stood in its walk clip for good. Pausing and playing again starts the
 * pipeline; when that does not help, the clip is given up. Pure: fed frame time and the
 * element's state, it answers what to do. Not thread-safe; the page's thread.
 */

/** Frame seconds a playing clip may stand still before it is started again. */
export const STALL_S = 1;

/** Clip seconds that count as moving on: a pause and play can nudge a stuck clip's time by less. */
const MOVED_S = 0.05;

export class StallWatch {
  constructor(limit = STALL_S) {
    this.limit = limit;
    this.reset();
  }

  /**
   * @param {number} dt frame seconds since the last step
   * @param {number} time the clip's current time
   * @param {boolean} playing whether the time should advance: playing, not ended, not seeking,
   *   with data ahead
   * @returns {'none'|'kick'|'give_up'} kick: pause and play again; give_up: the clip stood still
   *   again after a kick, without having moved on in between
   */
  step(dt, time, playing) {
    if (!(Math.abs(time - this.at) < MOVED_S)) {
      this.at = time;
      this.still = 0;
      this.kicks = 0;
      return 'none';
    }
    if (!playing) {
      this.still = 0;
      return 'none';
    }
    this.still += dt;
    if (this.still < this.limit) return 'none';
    this.still = 0;
    this.at = time;
    this.kicks += 1;
    return this.kicks > 1 ? 'give_up' : 'kick';
  }

  /** A new clip: nothing the one before did counts. */
  reset() {
    this.at = NaN;
    this.still = 0;
    this.kicks = 0;
  }
}
