/**
 * The pet window's own movements as the gestures, the chat and the agents' commands call them.
 * Until the pet walks, hides, perches and peeks by itself these do the least: a touch is noted,
 * the double click's trick is the spin, and nothing moves.
 */

/**
 * Puts the movement operations on the page context.
 * @param {import('./pet_renderer.js').PetPage} page
 */
export function installMovement(page) {
  Object.assign(page, {
    /** Every user touch: notes the time and ends any walk, perch, peek or hiding. */
    userTouched() { page.state.lastTouchAt = page.now(); },
    /** @param {-1|0|1|null} _direction null: the pet picks @param {{userDirected: boolean}} _how */
    walk(_direction, _how) {},
    stopWalking() {},
    /** A hidden pet looks out when the pointer comes near. */
    peekOut() {},
    /** @returns {string} the spin action the double click and the trick play */
    pickSpin() { return 'spin'; },
    edgePeek() {},
    cancelEdgePeek() {},
    /** @returns {Promise<boolean>} true when a peek started after the drag */
    async peekAfterDrag() { return false; },
    async clampToScreen() {},
    recoverOnScreen() {},
  });
}
