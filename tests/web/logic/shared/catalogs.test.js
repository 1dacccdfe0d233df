import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TrickCatalog, FoodCatalog, OutfitCatalog, trickLevel, trickName, outfitEmoji,
} from '../../../../web/js/shared/shop.js';

test('tricks keep their order and levels', () => {
  assert.deepEqual(TrickCatalog.map((t) => `${t.id}:${t.lv}`), [
    'wave:1', 'spin:1', 'walk:1', 'celebrate:2', 'alert:3', 'scratch:4', 'thinking:5', 'cheek:6',
    'peek:8', 'yawn:10',
  ]);
});

test('foods carry price and effects, outfits price and emoji', () => {
  assert.deepEqual(FoodCatalog.map((f) => [f.id, f.emoji, f.price, f.mood, f.energy, f.bond]), [
    ['pinecone', '🌰', 5, 0.15, 0.1, 1],
    ['peanut', '🥜', 8, 0.2, 0.15, 1.5],
    ['berry', '🫐', 12, 0.3, 0.2, 2],
    ['cake', '🍰', 20, 0.4, 0.3, 3],
  ]);
  assert.deepEqual(OutfitCatalog.map((o) => [o.id, o.name, o.emoji, o.price]), [
    ['bow', '蝴蝶结', '🎀', 25], ['straw', '草帽', '👒', 30], ['glasses', '眼镜', '👓', 35],
    ['scarf', '围巾', '🧣', 40], ['santa', '圣诞帽', '🎅', 60], ['crown', '皇冠', '👑', 90],
  ]);
});

test('look-ups answer their defaults for unknown ids', () => {
  const cases = [
    [trickLevel('peek'), 8], [trickLevel('moonwalk'), 1], [trickLevel(''), 1],
    [trickName('yawn'), '打哈欠'], [trickName('moonwalk'), 'moonwalk'],
    [outfitEmoji('crown'), '👑'], [outfitEmoji(''), ''], [outfitEmoji('cape'), ''],
    [outfitEmoji(undefined), ''],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('catalogs cannot be changed by a page', () => {
  assert.throws(() => { TrickCatalog.push({}); }, TypeError);
  assert.throws(() => { FoodCatalog[0].price = 0; }, TypeError);
});
