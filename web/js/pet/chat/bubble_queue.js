/**
 * `BubbleQueue`: which line the one speech bubble shows, and until when. Lines come from agents,
 * from the pet itself (the program's own remarks) and from what the user does (a chat reply, a
 * trick, a gesture). A line on screen is left for the shorter of its own time and READ_MS before
 * a waiting line replaces it, so quick lines in a row are each seen; a user's line waits for
 * nobody longer than that and goes before every waiting line, and a newer user line replaces an
 * older one at once (a streamed reply grows in place). An agent's lines wait at most PER_SOURCE
 * at a time: beyond that its oldest waiting line is dropped, so a flood cannot build a backlog of
 * minutes. The pet's own lines come in bursts of the program's making (a view's reactions, the
 * remarks on a finished task) while the user's lines go first, so they wait up to PET_WAITING:
 * enough that none of a normal burst is lost, few enough that the remarks on an agent's flood
 * stay bounded too.
 *
 * Pure: the clock comes in as `now` (ms) on every call; the caller shows `advance`'s line and
 * calls again at `nextChange`.
 */

export const READ_MS = 1500;
export const PER_SOURCE = 3;
export const PET_WAITING = 8;

/** Who asks for a line. */
export const From = Object.freeze({ agent: 'agent', pet: 'pet', user: 'user' });

/**
 * @typedef {object} BubbleLine
 * @property {string} text
 * @property {number} ms     how long it shows when nothing waits; Infinity: until replaced
 * @property {string} from   one of From
 */

export class BubbleQueue {
  constructor({ readMs = READ_MS, perSource = PER_SOURCE, petWaiting = PET_WAITING } = {}) {
    this.readMs = readMs;
    this.perSource = perSource;
    this.petWaiting = petWaiting;
    /** @type {(BubbleLine & {since: number})|null} the line on screen, shown since `since` */
    this.current = null;
    /** @type {BubbleLine[]} oldest first, a user's line at the head */
    this.waiting = [];
  }

  /** @param {BubbleLine} line @param {number} now */
  say(line, now) {
    this.advance(now);
    if (line.from === From.user) {
      this.waiting = this.waiting.filter((l) => l.from !== From.user);
      if (this.current?.from === From.user) {
        this.current = { ...line, since: now };
        return;
      }
      this.waiting.unshift(line);
    } else {
      this.waiting.push(line);
      const same = this.waiting.filter((l) => l.from === line.from);
      const limit = line.from === From.pet ? this.petWaiting : this.perSource;
      if (same.length > limit) this.waiting.splice(this.waiting.indexOf(same[0]), 1);
    }
    this.advance(now);
  }

  /** The time a line is left before a waiting one replaces it. */
  readFor(line) {
    return Math.min(line.ms, this.readMs);
  }

  /**
   * Makes every change due by now.
   * @param {number} now @returns {(BubbleLine & {since: number})|null} the line on screen, or null (hidden)
   */
  advance(now) {
    const c = this.current;
    if (this.waiting.length > 0 && (!c || now >= c.since + this.readFor(c))) {
      this.current = { ...this.waiting.shift(), since: now };
      return this.advance(now);
    }
    if (c && this.waiting.length === 0 && now >= c.since + c.ms) this.current = null;
    return this.current;
  }

  /** @returns {number} when the next change falls due (ms), Infinity when none will */
  nextChange() {
    const c = this.current;
    if (!c) return Infinity;
    return c.since + (this.waiting.length > 0 ? this.readFor(c) : c.ms);
  }
}
