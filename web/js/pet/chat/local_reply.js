/**
 * `localReply`: the pet's own answer when the brain cannot be reached. The first keyword group
 * whose key occurs in the text answers; otherwise long texts and questions get the hard-question
 * reply, and the rest one of the default replies. Matching lower-cases text and keys; lengths
 * count UTF-16 units. Randomness is a parameter.
 */

const group = (keys, replies, emotion, action) => Object.freeze({
  keys: Object.freeze(keys), replies: Object.freeze(replies), emotion, action,
});

/** Keyword groups in the order they are tried; the second answers with the pet's name. */
export const ChatFallback = Object.freeze([
  group(
    ['你好', '您好', 'hi', 'hello', '哈喽', '在吗', '在不在', '早', '早上好', '中午好', '下午好', '晚上好'],
    ['嗨嗨~我在呢！', '你来啦，想我没有呀~', '嘿！正等着你呢~'],
    'happy', null,
  ),
  group(
    ['名字', '叫什么', '你是谁', '你叫'],
    [],
    'happy', null,
  ),
  group(
    ['喜欢你', '爱你', '可爱', '好可爱', '乖', '么么', '亲亲', '抱抱', '摸摸'],
    ['嘿嘿…你也超好的呀~', '被你夸得脸都红啦~', '我也最喜欢你啦！'],
    'happy', null,
  ),
  group(
    ['在干嘛', '干什么', '干嘛呢', '忙吗', '怎么样', '还好吗', '好吗', '在做什么'],
    ['蹲在这儿等你玩呀~', '刚打了个哈欠，现在精神啦！', '东张西望看看有没有人陪我~'],
    null, null,
  ),
  group(
    ['无聊', '没意思', '陪我', '一起玩', '玩游戏', '玩吗'],
    ['好呀好呀！我给你转个圈~', '要我表演个节目吗？', '那我们玩会儿！'],
    'excited', 'celebrate',
  ),
  group(
    ['饿', '吃', '橡果', '吃饭', '零食', '美食'],
    ['我最爱啃橡果啦，你饿不饿~', '一起吃点东西吧！'],
    null, 'hug_leaf',
  ),
  group(
    ['困', '累', '睡', '晚安', '休息', '熬夜'],
    ['有点困了…要不要一起眯一会儿~', '打个哈欠…你也早点休息呀'],
    'sleepy', null,
  ),
  group(
    ['谢谢', '感谢', '多谢', '辛苦', '麻烦你'],
    ['不客气啦~', '能帮到你我最开心啦！'],
    'happy', null,
  ),
  group(
    ['再见', '拜拜', '走了', '下班', '先走', '88', 'bye'],
    ['拜拜~记得回来找我玩！', '那我在这儿等你回来呀~'],
    null, null,
  ),
  group(
    ['会什么', '能做什么', '会做什么', '本领', '技能', '会啥'],
    [
      '我会走、会跳、会转圈、会躲猫猫，还会陪你发呆~',
      '打招呼、鼓腮帮子、挠挠痒…可多啦！你打「转圈」「挥手」试试~',
    ],
    'happy', null,
  ),
  group(
    ['天气', '下雨', '冷', '热', '今天'],
    ['不管什么天，有你在就暖暖的~', '窝在屏幕角落最舒服啦'],
    null, null,
  ),
  group(
    ['笨', '丑', '讨厌', '走开', '滚', '烦'],
    ['呜…我会努力变可爱的…', '别不理我嘛~'],
    'sad', null,
  ),
  group(
    ['哈哈', '嘻嘻', '开心', '高兴', '嘿嘿', '笑'],
    ['嘿嘿，看你开心我也开心！', '一起笑一个~'],
    'happy', null,
  ),
  group(
    ['加油', '努力', '上班', '工作', '累死'],
    ['加油鸭！我在旁边给你打气~', '干完活咱们一起放松！'],
    'excited', null,
  ),
]);
const NAME_GROUP = ChatFallback[1];

export const DefaultReplies = Object.freeze([
  '嘿嘿~', '真的吗？我在听呢~', '嗯嗯，然后呢~', '陪着你真好呀~',
  '跟你聊天最开心啦~', '要不要摸摸我的头呀~', '我一直都在这儿哦~', '说给我听听嘛~',
]);
export const QuestionMarkers = Object.freeze(['？', '?', '为什么', '怎么', '如何', '什么是', '能不能', '请问', '解释']);
export const HARD_QUESTION =
  '这个问题超出离线小脑的能力啦。去「设置 → 大脑」免费下载本地大脑吧，装好会自动连接，断网可用、0 token 消耗～';
/** A text longer than this many units that matches no group is a hard question. */
export const HARD_QUESTION_UNITS = 20;
export const NO_NAME = '你的小伙伴';

const pick = (list, random) => list[Math.floor(random() * list.length)];

/** @param {string} n the pet's name */
const nameReplies = (n) => [`我叫${n}呀，是你的桌面小伙伴！`, `${n}就是我啦～`];

/**
 * @param {string} text what the user sent
 * @param {{random: () => number, petName?: unknown}} how random in [0, 1); the name of the last
 *   pet view, if any
 * @returns {{say: string, emotion: string|null, action: string|null}}
 */
export function localReply(text, { random, petName }) {
  const lower = text.toLowerCase();
  const hit = ChatFallback.find((g) => g.keys.some((k) => lower.includes(k.toLowerCase())));
  if (hit === NAME_GROUP) {
    const name = typeof petName === 'string' ? petName.trim() : '';
    return { say: pick(nameReplies(name || NO_NAME), random), emotion: 'happy', action: null };
  }
  if (hit) return { say: pick(hit.replies, random), emotion: hit.emotion, action: hit.action };
  if (text.length > HARD_QUESTION_UNITS || QuestionMarkers.some((m) => lower.includes(m))) {
    return { say: HARD_QUESTION, emotion: 'thinking', action: null };
  }
  const say = pick(DefaultReplies, random);
  return { say, emotion: random() < 0.4 ? 'happy' : null, action: null };
}
