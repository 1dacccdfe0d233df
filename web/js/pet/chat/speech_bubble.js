/**
 * `SpeechBubble`: the one bubble over the pet's head through which the whole page speaks. Text is
 * set as plain text only. Which line shows, and for how long, is the `BubbleQueue`'s: a later
 * line may wait a moment so the one on screen can be read.
 */

import { BubbleQueue, From } from './bubble_queue.js';

export class SpeechBubble {
  /**
   * @param {HTMLElement} element the #bubble element
   * @param {{now?: () => number, queue?: BubbleQueue}} [options]
   */
  constructor(element, { now = () => Date.now(), queue = new BubbleQueue() } = {}) {
    this.element = element;
    this.now = now;
    this.queue = queue;
    this.timer = 0;
  }

  /** Shows text for ms milliseconds; `from` is one of From (the pet's own line by default). */
  show(text, ms = 3000, from = From.pet) {
    this.queue.say({ text: String(text), ms, from }, this.now());
    this.render();
  }

  /** Shows the user's awaited reply as it grows, until the next line runs out. */
  setLive(text) {
    this.queue.say({ text: String(text), ms: Infinity, from: From.user }, this.now());
    this.render();
  }

  render() {
    clearTimeout(this.timer);
    this.timer = 0;
    const now = this.now();
    const line = this.queue.advance(now);
    if (line) {
      if (this.element.textContent !== line.text) this.element.textContent = line.text;
      this.element.classList.add('visible');
    } else {
      this.element.classList.remove('visible');
    }
    const due = this.queue.nextChange();
    if (Number.isFinite(due)) this.timer = setTimeout(() => this.render(), Math.max(0, due - now));
  }
}
