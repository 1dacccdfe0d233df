// A small stateful pet behind the fake native side, for the shop: get_state, get_owned_outfits,
// feed_pet, buy_outfit and equip_outfit act on it as the pet core does (charging, refusing when
// acorns are short, capping mood and energy at 1, one outfit worn), each change followed by a
// "pet-state" event. Every other command goes on to the table of fake_native.js.

/** Runs inside the page after installFakeNative (serialised by the harness). */
export function installFakePet(start) {
  const pet = { acorns: 0, mood: 0.5, energy: 0.5, bond: 0, equipped: '', owned: [], ...start };
  window.__pet = pet;
  const handler = window.webkit.messageHandlers.ombrel;
  const next = handler.postMessage.bind(handler);
  const view = () => ({
    name: 'Pibbo', level: 3, acorns: pet.acorns, mood: pet.mood, energy: pet.energy, bond: pet.bond,
    equipped: pet.equipped,
  });
  const changed = () => {
    const v = view();
    queueMicrotask(() => window.__ombrel_event('pet-state', v));
    return { ok: true, value: v };
  };
  const charge = (cost) => {
    if (pet.acorns < cost) return false;
    pet.acorns -= cost;
    return true;
  };
  const act = {
    get_state: () => ({ ok: true, value: view() }),
    get_owned_outfits: () => ({ ok: true, value: [...pet.owned] }),
    feed_pet: (a) => {
      if (!charge(a.cost)) return { ok: false, error: '橡果不足' };
      pet.mood = Math.min(1, pet.mood + a.moodUp);
      pet.energy = Math.min(1, pet.energy + a.energyUp);
      pet.bond += a.bondUp;
      return changed();
    },
    buy_outfit: (a) => {
      if (!pet.owned.includes(a.id)) {
        if (!charge(a.cost)) return { ok: false, error: '橡果不足' };
        pet.owned.push(a.id);
      }
      return changed();
    },
    equip_outfit: (a) => {
      if (a.id === '' || pet.owned.includes(a.id)) pet.equipped = a.id;
      return changed();
    },
  };
  handler.postMessage = (message) => {
    const body = act[message.cmd];
    if (!body) return next(message);
    window.__fake.calls.push(JSON.parse(JSON.stringify(message)));
    return Promise.resolve(body(message.args));
  };
}
