/**
 * The settings window's page: the pet's little house. A card with a header (its drag region is
 * marked for the shell's drag script), four tabs, a footer and a toast. The page keeps no
 * browser storage: everything is read anew from the native side whenever the page loads.
 */

import { currentWindow, invoke, listen } from '../shared/shop.js';
import { PageEvent } from '../shared/page_events.js';
import { byId } from './dom.js';
import { toaster } from './toast.js';
import { SettingsTab } from './settings_tab.js';
import { StoryTab } from './story_tab.js';
import { GrowthTab } from './growth_tab.js';
import { ShopTab } from './shop_tab.js';

/** After the first "pet-state" of a burst, the detail, story and shop are read this much later. */
export const PET_STATE_REFRESH_MS = 800;

function connectFrame(doc, $, closeWindow) {
  $('close').addEventListener('click', closeWindow);
  $('quit').addEventListener('click', () => invoke('quit_app').catch(() => {}));
  const tabs = [...doc.querySelectorAll('.tab')];
  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      for (const t of tabs) t.classList.toggle('active', t === tab);
      for (const pane of doc.querySelectorAll('.tabpane')) {
        pane.classList.toggle('active', pane.id === `tab-${tab.dataset.tab}`);
      }
    });
  }
}

/**
 * Builds the page's parts, registers its four listeners and runs the start-up steps in order.
 * @param {Document} doc
 */
export async function startSettingsPage(doc) {
  const $ = byId(doc);
  const page = {
    doc,
    $,
    invoke,
    toast: toaster($('toast')),
    closeWindow: () => currentWindow().close().catch(() => {}),
    // Looked up at each copy: the web view may offer no clipboard at all.
    clipboard: { writeText: (t) => navigator.clipboard.writeText(t) },
  };
  const settings = new SettingsTab(page);
  const story = new StoryTab(page);
  const growth = new GrowthTab(page);
  const shop = new ShopTab(page);
  Object.assign(page, { story, growth });

  connectFrame(doc, $, page.closeWindow);
  settings.connect();
  story.connect();
  growth.connect();

  let petStateRefreshTimer = 0;
  listen(PageEvent.LOCAL_BRAIN_PROGRESS, (p) => settings.showLocalProgress(p));
  listen(PageEvent.PET_STATE, (view) => {
    growth.renderGrowth(view);
    if (petStateRefreshTimer) return;
    petStateRefreshTimer = setTimeout(() => {
      petStateRefreshTimer = 0;
      invoke('get_growth_detail').then((d) => growth.renderGrowthDetail(d), () => {});
      story.loadStory();
      shop.renderShop();
    }, PET_STATE_REFRESH_MS);
  });
  listen(PageEvent.AGENT_REQUEST, () => settings.renderAgents());
  listen(PageEvent.BRAIN_OPTIONS_CHANGED, () => {
    settings.renderBrains();
    settings.renderAgents();
  });

  await settings.loadSwitches();
  await story.loadStory();
  await story.loadIdentity();
  await shop.renderShop();
  await settings.renderBrains();
  await settings.renderAgents();
  await growth.loadGrowth();
}

startSettingsPage(document);
