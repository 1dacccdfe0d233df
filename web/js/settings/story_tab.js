/**
 * The story tab: the pet's room with three quick actions, the resident card with the owner's
 * profile and its editor, and the shared memories (the pet's milestones, oldest first).
 */

import { el, listOrEmpty, record, text } from './dom.js';
import { errorTail, plainStage, storyDate } from './format.js';

const PROFILE_ERROR_UNITS = 36;
/** The chat shortcut closes the window this long after its toast, so the toast is read. */
export const HOME_CHAT_CLOSE_MS = 650;
const EMPTY_STORY = '我们的故事才刚开始，之后会记下我们一起经历的点点滴滴～';

export class StoryTab {
  /**
   * @param {{doc: Document, $: (id: string) => HTMLElement, invoke: Function,
   *          toast: (text: string) => void, closeWindow: () => void, growth: object,
   *          clipboard: {writeText: (t: string) => Promise<void>}}} page
   */
  constructor(page) {
    this.page = page;
    /** The last profile shown, or null. */
    this.identityProfile = null;
  }

  connect() {
    const { $, doc, invoke, toast } = this.page;
    $('home-pat').addEventListener('click', () => this.pat('Pibbo舒服得眯起眼睛了', '再摸一次试试'));
    $('home-chat').addEventListener('click', () => {
      toast('回到桌面，右键Pibbo就能聊天');
      setTimeout(() => this.page.closeWindow(), HOME_CHAT_CLOSE_MS);
    });
    $('home-quest').addEventListener('click', () => doc.querySelector('.tab[data-tab="growth"]').click());
    $('edit-owner').addEventListener('click', () => {
      $('profile-editor').classList.add('open');
      $('owner-name').focus();
    });
    $('cancel-owner').addEventListener('click', () => {
      $('profile-editor').classList.remove('open');
      if (this.identityProfile) this.renderIdentity(this.identityProfile);
    });
    $('profile-editor').addEventListener('submit', (e) => {
      e.preventDefault();
      this.saveOwner();
    });
    $('id-number').addEventListener('click', () => this.copyResidentId());
  }

  /** A pat from the story tab or the quest button; answers whether it went through. */
  async pat(done, failed) {
    const { invoke, toast } = this.page;
    let view;
    try {
      view = await invoke('record_interaction', { kind: 'pat' });
    } catch {
      toast(failed);
      return;
    }
    this.page.growth.renderGrowth(view);
    await this.loadStory();
    toast(done);
  }

  async loadStory() {
    const { doc, $, invoke } = this.page;
    const rows = await listOrEmpty(invoke, 'get_milestones');
    const milestones = rows.filter((r) => r && typeof r === 'object')
      .map((r, i) => ({ ts: r.ts, at: Number.isFinite(Number(r.ts)) ? Number(r.ts) : 0, text: text(r.text), i }))
      .sort((a, b) => (a.at - b.at) || (a.i - b.i));
    const box = $('g-story');
    box.replaceChildren();
    if (milestones.length === 0) {
      box.append(el(doc, 'div', 'empty-line', EMPTY_STORY));
      return;
    }
    for (const m of milestones) {
      const row = el(doc, 'div', 'story-row');
      row.append(el(doc, 'span', 'date', storyDate(m.ts)), el(doc, 'span', 'text', m.text));
      box.append(row);
    }
  }

  async loadIdentity() {
    try {
      this.renderIdentity(await this.page.invoke('get_identity_profile'));
    } catch { /* the card stays */ }
  }

  renderIdentity(answer) {
    const { $ } = this.page;
    const p = record(answer);
    this.identityProfile = p;
    $('id-pet-name').textContent = text(p.pet_name) || 'Pibbo';
    $('id-number').textContent = text(p.resident_id);
    $('id-birthday').textContent = text(p.pet_birthday) || '未知';
    const days = Math.floor(Number(p.pet_age_days)) || 0;
    $('id-age').textContent = days === 0 ? '出生第 1 天' : `${days + 1} 天`;
    $('id-personality').textContent = text(p.personality) || '温柔好奇';
    $('id-stage').textContent = plainStage(p.stage);
    const call = text(p.owner_call) || text(p.owner_name);
    $('owner-summary').textContent = call ? `Pibbo会叫你“${call}”` : '还不知道怎么称呼你';
    const birthday = text(p.owner_birthday);
    const age = p.owner_age !== undefined && p.owner_age !== null ? `，今年 ${text(p.owner_age)} 岁` : '';
    $('owner-birthday-summary').textContent = birthday ? `生日 ${birthday}${age}` : '补充资料后，我会记得你的生日。';
    $('profile-privacy').textContent = text(p.privacy_note);
    $('owner-name').value = text(p.owner_name);
    $('owner-call').value = text(p.owner_call);
    $('owner-birthday').value = text(p.owner_birthday);
  }

  async saveOwner() {
    const { $, invoke, toast } = this.page;
    let answer;
    try {
      answer = await invoke('update_owner_profile', {
        ownerName: $('owner-name').value,
        ownerCall: $('owner-call').value,
        ownerBirthday: $('owner-birthday').value,
      });
    } catch (e) {
      // The editor stays open with what was typed.
      toast(errorTail(e?.message ?? e, PROFILE_ERROR_UNITS) || '资料保存失败');
      return;
    }
    this.renderIdentity(answer);
    $('profile-editor').classList.remove('open');
    toast('资料已经放进Pibbo的记忆盒');
  }

  async copyResidentId() {
    const id = text(this.identityProfile?.resident_id);
    if (!id) return;
    try {
      await this.page.clipboard.writeText(id);
      this.page.toast('居民号已复制');
    } catch {
      this.page.toast(id);
    }
  }
}
