// Small GLB files for tests, made with three.js's own exporter under node: a box of a given size
// and centre, optionally skinned to a chain of named bones, optionally painted by a texture the
// file carries (as user models carry theirs).

import * as THREE from 'three';
import { GLTFExporter } from 'three/addons/exporters/GLTFExporter.js';
import { solidPng } from './png.js';

// The exporter hands its binary out through a FileReader, which node lacks.
if (typeof globalThis.FileReader === 'undefined') {
  globalThis.FileReader = class {
    readAsArrayBuffer(blob) {
      blob.arrayBuffer().then((b) => {
        this.result = b;
        this.onloadend?.();
      });
    }
  };
}

const GLB_MAGIC = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;
const pad4 = (n) => (n + 3) & ~3;

/**
 * The exporter cannot write pictures without a canvas, which node lacks: the texture is added to
 * the exported file by hand, a PNG in the binary chunk that the first material takes as its base
 * colour. Every material is otherwise left as exported.
 * @param {Uint8Array} glb @param {Buffer} png @returns {Uint8Array}
 */
function addTexture(glb, png) {
  const view = new DataView(glb.buffer, glb.byteOffset, glb.byteLength);
  if (view.getUint32(0, true) !== GLB_MAGIC || view.getUint32(16, true) !== JSON_CHUNK) throw new Error('not a GLB');
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(glb.subarray(20, 20 + jsonLength)));
  const binAt = 20 + jsonLength;
  if (view.getUint32(binAt + 4, true) !== BIN_CHUNK) throw new Error('no binary chunk');
  const oldBin = glb.subarray(binAt + 8, binAt + 8 + view.getUint32(binAt, true));

  const bin = new Uint8Array(pad4(oldBin.length) + pad4(png.length));
  bin.set(oldBin);
  bin.set(png, pad4(oldBin.length));
  json.buffers[0].byteLength = bin.length;
  json.bufferViews.push({ buffer: 0, byteOffset: pad4(oldBin.length), byteLength: png.length });
  json.images = [{ bufferView: json.bufferViews.length - 1, mimeType: 'image/png' }];
  json.samplers = [{ magFilter: 9728, minFilter: 9728 }];  // nearest: the colour stays exact
  json.textures = [{ sampler: 0, source: 0 }];
  const material = json.materials[0];
  material.pbrMetallicRoughness = { ...material.pbrMetallicRoughness, baseColorTexture: { index: 0 } };

  const text = new TextEncoder().encode(JSON.stringify(json));
  const jsonBytes = new Uint8Array(pad4(text.length)).fill(0x20);  // padded with spaces
  jsonBytes.set(text);
  const out = new Uint8Array(12 + 8 + jsonBytes.length + 8 + bin.length);
  const w = new DataView(out.buffer);
  w.setUint32(0, GLB_MAGIC, true);
  w.setUint32(4, 2, true);
  w.setUint32(8, out.length, true);
  w.setUint32(12, jsonBytes.length, true);
  w.setUint32(16, JSON_CHUNK, true);
  out.set(jsonBytes, 20);
  w.setUint32(20 + jsonBytes.length, bin.length, true);
  w.setUint32(24 + jsonBytes.length, BIN_CHUNK, true);
  out.set(bin, 28 + jsonBytes.length);
  return out;
}

/**
 * @param {{size: number[], centre?: number[], bones?: string[], texture?: number[]}} spec the
 *   box's size and centre; `bones` names a chain of bones, root first, that the box is skinned
 *   to; `texture` is an RGB colour (0..255) that a picture in the file paints the box with, over
 *   an unlit white material
 * @returns {Promise<Uint8Array>} the GLB file
 */
export async function makeGlb({ size, centre = [0, 0, 0], bones = [], texture }) {
  const scene = new THREE.Scene();
  const geometry = new THREE.BoxGeometry(...size.map((s) => s || 1e-9));
  geometry.translate(...centre);
  const material = new THREE.MeshBasicMaterial({ color: texture ? 0xffffff : 0xf7ecd9 });
  if (bones.length === 0) {
    scene.add(new THREE.Mesh(geometry, material));
  } else {
    const count = geometry.attributes.position.count;
    geometry.setAttribute('skinIndex', new THREE.Uint16BufferAttribute(new Array(count * 4).fill(0), 4));
    geometry.setAttribute('skinWeight',
      new THREE.Float32BufferAttribute(Array.from({ length: count * 4 }, (_, i) => (i % 4 === 0 ? 1 : 0)), 4));
    const chain = bones.map((name, i) => {
      const bone = new THREE.Bone();
      bone.name = name;
      bone.rotation.set(0.1 * i, 0, -0.05 * i);
      return bone;
    });
    chain.slice(1).forEach((b, i) => chain[i].add(b));
    const mesh = new THREE.SkinnedMesh(geometry, material);
    mesh.add(chain[0]);
    mesh.bind(new THREE.Skeleton(chain));
    scene.add(mesh);
  }
  const out = new Uint8Array(await new GLTFExporter().parseAsync(scene, { binary: true }));
  return texture ? addTexture(out, solidPng(8, 8, texture)) : out;
}
