/**
 * The shop tab: the pet's acorns spent on the catalog's foods and outfits, and the outfits bought
 * worn or taken off. The page sends each price and effect; the native side charges and refuses.
 * Between renders the buttons show what was true at the last render.
 */

import { el, listOrEmpty, numberOr, record } from './dom.js';
import { FoodCatalog, OutfitCatalog } from '../shared/shop.js';

// Every failure reads the same, whatever the native error was.
const SHORT_OF_ACORNS = '橡果不够啦～';

export class ShopTab {
  /**
   * @param {{doc: Document, $: (id: string) => HTMLElement, invoke: Function,
   *          toast: (text: string) => void}} page
   */
  constructor(page) {
    this.page = page;
    /** The outfit worn at the last get_state answer; "" for none. */
    this.equippedOutfit = '';
  }

  async renderShop() {
    const { doc, $, invoke } = this.page;
    let acorns = 0;
    try {
      const state = record(await invoke('get_state'));
      acorns = numberOr(state.acorns, 0);
      this.equippedOutfit = typeof state.equipped === 'string' ? state.equipped : '';
    } catch { /* a balance of 0; the outfit worn stays */ }
    const owned = await listOrEmpty(invoke, 'get_owned_outfits');
    $('s-acorns').textContent = String(acorns);

    const item = (emoji, name, button) => {
      const node = el(doc, 'div', 'item');
      node.append(el(doc, 'div', 'emoji', emoji), el(doc, 'div', 'name', name), button);
      return node;
    };
    const button = (label, className, onClick) => {
      const b = el(doc, 'button', className, label);
      b.type = 'button';
      b.addEventListener('click', onClick);
      return b;
    };

    const foods = $('shop-foods');
    foods.replaceChildren(...FoodCatalog.map((f) => item(f.emoji, f.name,
      button(`喂 · ${f.price}🌰`, '', () => this.feed(f)))));

    const outfits = $('shop-outfits');
    outfits.replaceChildren(...OutfitCatalog.map((o) => {
      const isOwned = owned.includes(o.id);
      const worn = o.id === this.equippedOutfit;
      const label = worn ? '脱下' : isOwned ? '穿上' : `买 · ${o.price}🌰`;
      const cls = worn ? 'on' : isOwned ? 'owned' : '';
      return item(o.emoji, o.name, button(label, cls, () => this.dress(o, isOwned, worn)));
    }));
  }

  async feed(food) {
    const { invoke, toast } = this.page;
    try {
      await invoke('feed_pet', {
        cost: food.price, moodUp: food.mood, energyUp: food.energy, bondUp: food.bond,
        label: `${food.emoji}${food.name}`,
      });
    } catch {
      toast(SHORT_OF_ACORNS);
      return;
    }
    toast(`喂了${food.name}，它好开心～`);
    await this.renderShop();
  }

  async dress(outfit, owned, worn) {
    const { invoke, toast } = this.page;
    try {
      if (owned) {
        await invoke('equip_outfit', { id: worn ? '' : outfit.id });
      } else {
        await invoke('buy_outfit', { id: outfit.id, cost: outfit.price });
        await invoke('equip_outfit', { id: outfit.id });
        toast(`买了${outfit.name}，穿上啦～`);
      }
    } catch {
      toast(SHORT_OF_ACORNS);
      return;
    }
    await this.renderShop();
  }
}
