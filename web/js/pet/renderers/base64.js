/** Files cross from the native side as standard base64 with "=" padding and no line breaks. */

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

/**
 * @param {string} text
 * @returns {Uint8Array}
 * @throws {Error} when the text is not strict base64
 */
export function decodeBase64(text) {
  if (typeof text !== 'string' || !BASE64.test(text)) throw new Error('bad base64 text');
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i += 1) bytes[i] = bin.charCodeAt(i);
  return bytes;
}
