/**
 * The module both pages share: the doorway's operations they use, and the catalogs of the pet's
 * world (tricks, foods, outfits). The catalogs are the only place where a trick's level, a food's
 * price and effects and an outfit's price and emoji are defined; the native side keeps no price
 * list, so the shop sends cost and effects with each purchase. Constant; never changed.
 */

export {
  invoke,
  listen,
  currentWindow,
  currentMonitor,
  primaryMonitor,
  LogicalSize,
  PhysicalPosition,
  PhysicalSize,
  CommandError,
} from './native.js';

const freezeRows = (rows) => Object.freeze(rows.map((r) => Object.freeze(r)));

/** The pet's tricks, in order; `lv` is the level from which the pet can do it. */
export const TrickCatalog = freezeRows([
  { id: 'wave', name: '挥手', lv: 1 },
  { id: 'spin', name: '转圈', lv: 1 },
  { id: 'walk', name: '散步', lv: 1 },
  { id: 'celebrate', name: '庆祝', lv: 2 },
  { id: 'alert', name: '东张西望', lv: 3 },
  { id: 'scratch', name: '挠痒', lv: 4 },
  { id: 'thinking', name: '发呆思考', lv: 5 },
  { id: 'cheek', name: '鼓腮', lv: 6 },
  { id: 'peek', name: '躲猫猫', lv: 8 },
  { id: 'yawn', name: '打哈欠', lv: 10 },
]);

/** Stage names by the level at which each stage begins; both pages show them. */
export const StageTable = freezeRows([
  { lv: 6, name: '熟络' },
  { lv: 16, name: '黏人' },
  { lv: 31, name: '挚友' },
  { lv: 51, name: '老友' },
]);

/** From this level on the pet recalls memories (the native side may say otherwise). */
export const MEMORY_UNLOCK_LEVEL = 6;

/** The foods, in order; `mood` and `energy` add to the pet's 0.1–1.0 scales, `bond` to its bond. */
export const FoodCatalog = freezeRows([
  { id: 'pinecone', name: '松果', emoji: '🌰', price: 5, mood: 0.15, energy: 0.1, bond: 1 },
  { id: 'peanut', name: '花生', emoji: '🥜', price: 8, mood: 0.2, energy: 0.15, bond: 1.5 },
  { id: 'berry', name: '浆果', emoji: '🫐', price: 12, mood: 0.3, energy: 0.2, bond: 2 },
  { id: 'cake', name: '小蛋糕', emoji: '🍰', price: 20, mood: 0.4, energy: 0.3, bond: 3 },
]);

/** The outfits, in order; `id` is what the pet core stores as owned and as `equipped`. */
export const OutfitCatalog = freezeRows([
  { id: 'bow', name: '蝴蝶结', emoji: '🎀', price: 25 },
  { id: 'straw', name: '草帽', emoji: '👒', price: 30 },
  { id: 'glasses', name: '眼镜', emoji: '👓', price: 35 },
  { id: 'scarf', name: '围巾', emoji: '🧣', price: 40 },
  { id: 'santa', name: '圣诞帽', emoji: '🎅', price: 60 },
  { id: 'crown', name: '皇冠', emoji: '👑', price: 90 },
]);

const trick = (id) => TrickCatalog.find((t) => t.id === id);

/** @param {string} id @returns {number} the trick's level; 1 for an unknown trick */
export function trickLevel(id) {
  return trick(id)?.lv ?? 1;
}

/** @param {string} id @returns {string} the trick's name; the id itself for an unknown trick */
export function trickName(id) {
  return trick(id)?.name ?? id;
}

/** @param {string} id @returns {string} the outfit's emoji; empty for none or an unknown id */
export function outfitEmoji(id) {
  return OutfitCatalog.find((o) => o.id === id)?.emoji ?? '';
}
