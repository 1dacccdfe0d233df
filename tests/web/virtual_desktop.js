// A virtual desktop behind the fake doorway: monitors with scale factors, the pet window's
// rectangle that set_position moves (each move logged and announced as "window:moved"),
// a scripted frontmost window with its owner, input-activity counters and a cursor point.
// The test changes any of them while the page runs.
//
// Config: {monitors: [{x, y, width, height, scale}], primary: index (default 0),
//          window: {x, y, width, height}, frontmost: null or {x, y, w, h, owner} (or any answer),
//          activity: [a, b], activityStep: [da, db] added to the counters at each read,
//          cursor: [x, y], noMonitor: true to answer null for current_monitor}
//
// Self-contained (no outside names), so it can be serialised into a page as well as imported.
export function virtualDesktop(config, announce) {
  const desk = {
    monitors: config.monitors ?? [{ x: 0, y: 0, width: 1920, height: 1080, scale: 1 }],
    primary: config.primary ?? 0,
    window: { x: 100, y: 700, width: 360, height: 250, ...config.window },
    frontmost: config.frontmost ?? null,
    activity: config.activity ?? [0, 0],
    activityStep: config.activityStep ?? [0, 0],
    cursor: config.cursor ?? [-1, -1],
    noMonitor: config.noMonitor === true,
    positions: [],
    moves: [], // [ms of the page clock, x, y] of each position set
  };
  const asMonitor = (m) => (m ? {
    name: m.name ?? null, position: { x: m.x, y: m.y }, size: { width: m.width, height: m.height },
    scale_factor: m.scale,
  } : null);
  // The monitor with the largest part of the window, else the nearest one (as X11 shells do).
  const current = () => {
    if (desk.noMonitor || desk.monitors.length === 0) return null;
    const w = desk.window;
    let best = null;
    let bestScore = -Infinity;
    for (const m of desk.monitors) {
      const ox = Math.max(0, Math.min(w.x + w.width, m.x + m.width) - Math.max(w.x, m.x));
      const oy = Math.max(0, Math.min(w.y + w.height, m.y + m.height) - Math.max(w.y, m.y));
      const dx = w.x + w.width / 2 - (m.x + m.width / 2);
      const dy = w.y + w.height / 2 - (m.y + m.height / 2);
      const score = ox * oy > 0 ? ox * oy : -Math.hypot(dx, dy);
      if (score > bestScore) {
        bestScore = score;
        best = m;
      }
    }
    return best;
  };
  /** The desktop's answer to a call, or undefined when the call is not the desktop's. */
  desk.answer = (cmd, args) => {
    switch (cmd) {
      case 'plugin:window|set_position': {
        const x = Number(args?.value?.x);
        const y = Number(args?.value?.y);
        if (!Number.isInteger(x) || !Number.isInteger(y)) return { error: 'a position is whole pixels' };
        desk.window.x = x;
        desk.window.y = y;
        desk.positions.push([x, y]);
        desk.moves.push([Date.now(), x, y]);
        announce?.(x, y);
        return { value: null };
      }
      case 'plugin:window|set_size': {
        const scale = current()?.scale || 1;
        desk.window.width = Math.round(Number(args?.value?.width) * scale);
        desk.window.height = Math.round(Number(args?.value?.height) * scale);
        return { value: null };
      }
      case 'plugin:window|outer_position': return { value: { x: desk.window.x, y: desk.window.y } };
      case 'plugin:window|outer_size': return { value: { width: desk.window.width, height: desk.window.height } };
      case 'plugin:window|current_monitor': return { value: asMonitor(current()) };
      case 'plugin:window|primary_monitor': return { value: asMonitor(desk.monitors[desk.primary]) };
      case 'frontmost_window': return { value: desk.frontmost };
      case 'input_activity': {
        const [a, b] = desk.activity;
        desk.activity = [a + desk.activityStep[0], b + desk.activityStep[1]];
        return { value: [a, b] };
      }
      case 'cursor_point': return { value: desk.cursor };
      default: return undefined;
    }
  };
  return desk;
}
