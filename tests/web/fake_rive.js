// A stand-in for the Rive runtime behind the seam of web/js/pet/renderers/rive_runtime.js: files are plain
// descriptions of their contents, loading happens when the test says so, and every write,
// fire and release lands in one journal.
import { RIVE_INPUT } from '../../web/js/pet/renderers/rive_runtime.js';

/**
 * @param {{artboards: {name: string, animations: string[], stateMachines: {name: string,
 *   inputs: {name: string, type: number}[]}[]}[]}} file what every player's file holds
 */
export function fakeRiveRuntime(file) {
  const journal = [];
  const players = [];
  const makeInput = (player, { name, type }) => {
    let value = type === RIVE_INPUT.boolean ? false : 0;
    return {
      name,
      type,
      get value() { return value; },
      set value(v) {
        value = v;
        journal.push(player.released ? ['write after release', name, v] : ['write', name, v]);
      },
      fire() { if (type === RIVE_INPUT.trigger) journal.push(['fire', name]); },
    };
  };
  const runtime = {
    journal,
    players,
    createPlayer(options) {
      const player = { options, released: false, inputs: new Map() };
      for (const a of file.artboards) {
        for (const sm of a.stateMachines) player.inputs.set(sm.name, sm.inputs.map((i) => makeInput(player, i)));
      }
      players.push(player);
      journal.push(['create']);
      return player;
    },
    inputs(player, name) { return player.inputs.get(name) ?? []; },
    contents() { return structuredClone(file); },
    release(player) {
      player.released = true;
      journal.push(['release']);
    },
    /** The file of the last player has loaded. */
    load(player = players.at(-1)) { player.options.onLoad?.(); },
    /** The file of the last player cannot be loaded. */
    fail(player = players.at(-1)) { player.options.onLoadError?.(); },
  };
  return runtime;
}
