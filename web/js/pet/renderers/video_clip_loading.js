/**
 * `ClipLoader`: the video pet's clips, fetched through `load_anim` once each, checked to decode
 * on a spare video element, and kept as object URLs until `destroy` revokes them. A clip outside
 * the list, or one that cannot be loaded or decoded, answers null (logged "load_anim failed:"),
 * so a broken file never replaces the clip that plays. Lives on the page's thread.
 */

import { decodeBase64 } from './base64.js';

export class ClipLoader {
  /**
   * @param {Set<string>} available the clips that may be requested
   * @param {{invoke: (cmd: string, args?: object) => Promise<any>, warn: (...args: any[]) => void,
   *   documentOf: () => Document}} seams the native call, the log, and the document of the probes
   */
  constructor(available, { invoke, warn, documentOf }) {
    this.available = available;
    this.invoke = invoke;
    this.warn = warn;
    this.documentOf = documentOf;
    /** @type {Map<string, string>} */
    this.urls = new Map();
    /** @type {Map<string, Promise<string|null>>} loads in flight */
    this.loading = new Map();
    this.destroyed = false;
  }

  /** @param {string} name @returns {Promise<string|null>} the clip's object URL */
  url(name) {
    if (!this.available.has(name) || this.destroyed) return Promise.resolve(null);
    const cached = this.urls.get(name);
    if (cached) return Promise.resolve(cached);
    let loading = this.loading.get(name);
    if (!loading) {
      loading = this.fetchClip(name).finally(() => this.loading.delete(name));
      this.loading.set(name, loading);
    }
    return loading;
  }

  async fetchClip(name) {
    let url = null;
    try {
      const bytes = decodeBase64(await this.invoke('load_anim', { name }));
      if (this.destroyed) return null;
      url = URL.createObjectURL(new Blob([bytes], { type: 'video/mp4' }));
      await this.checkDecodes(url);
      if (this.destroyed) {
        URL.revokeObjectURL(url);
        return null;
      }
      this.urls.set(name, url);
      return url;
    } catch (e) {
      if (url) URL.revokeObjectURL(url);
      this.warn('load_anim failed:', name, e);
      return null;
    }
  }

  /**
   * Resolves once a spare video element has decoded the clip's first frame, rejects when it
   * cannot.
   */
  checkDecodes(url) {
    const probe = this.documentOf().createElement('video');
    probe.muted = true;
    probe.preload = 'auto';
    return new Promise((resolve, reject) => {
      const done = (error) => {
        probe.removeAttribute('src');
        probe.load();
        if (error) reject(error);
        else resolve();
      };
      probe.addEventListener('loadeddata', () => done(null), { once: true });
      probe.addEventListener('error', () => {
        const e = probe.error;
        done(new Error(`cannot decode (${e?.code ?? '?'}${e?.message ? `: ${e.message}` : ''})`));
      }, { once: true });
      probe.src = url;
    });
  }

  /** Ends every load to come and revokes the URLs kept. */
  destroy() {
    this.destroyed = true;
    for (const url of this.urls.values()) URL.revokeObjectURL(url);
    this.urls.clear();
  }
}
