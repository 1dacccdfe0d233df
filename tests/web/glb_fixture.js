// Small GLB files for tests, made with three.js's own exporter under node: a box of a given size
// and centre, optionally skinned to a chain of named bones.

import * as THREE from 'three';
import { GLTFExporter } from 'three/addons/exporters/GLTFExporter.js';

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

/**
 * @param {{size: number[], centre?: number[], bones?: string[]}} spec the box's size and centre;
 *   `bones` names a chain of bones, root first, that the box is skinned to
 * @returns {Promise<Uint8Array>} the GLB file
 */
export async function makeGlb({ size, centre = [0, 0, 0], bones = [] }) {
  const scene = new THREE.Scene();
  const geometry = new THREE.BoxGeometry(...size.map((s) => s || 1e-9));
  geometry.translate(...centre);
  const material = new THREE.MeshBasicMaterial({ color: 0xf7ecd9 });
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
  const out = await new GLTFExporter().parseAsync(scene, { binary: true });
  return new Uint8Array(out);
}
