/**
 * `SpeechBubble`: the one bubble over the pet's head through which the whole page speaks. Text is
 * set as plain text only. A later call replaces the text and the pending hide.
 */
export class SpeechBubble {
  /** @param {HTMLElement} element the #bubble element */
  constructor(element) {
    this.element = element;
    this.hideTimer = 0;
  }

  /** Shows text for ms milliseconds. */
  show(text, ms = 3000) {
    this.setLive(text);
    this.hideTimer = setTimeout(() => {
      this.hideTimer = 0;
      this.element.classList.remove('visible');
    }, ms);
  }

  /** Shows text until the next `show` runs out. */
  setLive(text) {
    this.element.textContent = String(text);
    this.element.classList.add('visible');
    clearTimeout(this.hideTimer);
    this.hideTimer = 0;
  }
}
