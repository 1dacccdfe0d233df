/**
 * The state that the pet window's behaviours share, one record for the page's life. Each
 * behaviour checks these values before it starts and sets its own; nothing else coordinates them.
 * The page's own clock (`now`) is wall-clock milliseconds.
 *
 * | field            | meaning                                                               |
 * |------------------|-----------------------------------------------------------------------|
 * | currentRenderer  | the one renderer mounted in #pet                                      |
 * | clipNames        | clip names answered by list_anims at start-up (empty until then)      |
 * | modelBytes       | the user's model file (Uint8Array) from load_model, or null           |
 * | bubble           | the page's one speech bubble                                          |
 * | holdUntil        | ms until which the current expression is held against pet views       |
 * | stateRetryTimer  | the one pending re-application of a held pet view (timer id or 0)     |
 * | chatPending      | a chat reply is awaited                                               |
 * | agentActiveUntil | ms until which an agent's instruction holds the stage                 |
 * | lastTouchAt      | ms of the last user touch; starts at page load                        |
 * | walking, userDirectedWalk, motionTimer | the walk in progress                            |
 * | hideState        | null, "going", "hidden", "peeking" or "exiting"                       |
 * | acting, windowPerched, edgePeeking, deskPerched | an idle act, a perch or a peek owns the pet |
 * | dragging         | the user drags the window                                             |
 * | recovering       | the pet is being brought back on screen                               |
 * | offScreenSince   | ms since which the pet has been off screen; 0 while it is on          |
 * | busyAt           | ms of the last input-activity poll that saw the user at work          |
 * | motionSeq        | generation of the latest walk or hide; a late time-out of an older one stops nothing |
 * | peekOutTimer     | ends the peek-out from the hiding place (timer id or 0)               |
 * | windowPerchSeq, edgePeekSeq | generations of the window perch and the edge peek          |
 * | leaveWindowPerch, endEdgePeek, cancelEdgePeek | how the running perch or peek ends, or null |
 * | deskHits, lastDeskWaveAt | consecutive desk checks with a window under the pet; last wave |
 * | lastPetView, petLevel, petMood | the last pet view applied, its level and its mood       |
 * | clickThrough     | what the page last asked of the window: true = it ignores the cursor  |
 * | monitorScale     | scale factor of the window's monitor, refreshed every 5 s             |
 * | lastCursor       | the last cursor point [x, y], logical desktop pixels, or null         |
 */

/** @param {number} now wall-clock ms at page load */
export function createPageState(now) {
  return {
    currentRenderer: null,
    clipNames: [],
    modelBytes: null,
    bubble: null,
    holdUntil: 0,
    stateRetryTimer: 0,
    chatPending: false,
    agentActiveUntil: 0,
    lastTouchAt: now,
    walking: false,
    userDirectedWalk: false,
    motionTimer: 0,
    hideState: null,
    acting: false,
    windowPerched: false,
    edgePeeking: false,
    deskPerched: false,
    dragging: false,
    recovering: false,
    offScreenSince: 0,
    busyAt: 0,
    motionSeq: 0,
    peekOutTimer: 0,
    windowPerchSeq: 0,
    leaveWindowPerch: null,
    edgePeekSeq: 0,
    endEdgePeek: null,
    cancelEdgePeek: null,
    deskHits: 0,
    lastDeskWaveAt: 0,
    lastPetView: null,
    petLevel: 1,
    petMood: 0.6,
    clickThrough: false,
    monitorScale: 1,
    lastCursor: null,
  };
}

/**
 * Holds the current expression for at least `ms` more; never shortens a hold.
 * @param {ReturnType<typeof createPageState>} state @param {number} ms @param {number} now
 */
export function holdFor(state, ms, now) {
  state.holdUntil = Math.max(state.holdUntil, now + ms);
}

/** Ends the hold and cancels the pending re-application of a held view. */
export function clearHold(state) {
  state.holdUntil = 0;
  clearTimeout(state.stateRetryTimer);
  state.stateRetryTimer = 0;
}
