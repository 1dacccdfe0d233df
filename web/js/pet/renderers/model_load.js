/**
 * The user's GLB model: parsed by three.js's glTF loader (meshopt decoder attached, nothing
 * fetched: the file must be self-contained), fitted into the pet's space, and its bones collected
 * for the model pose. Works without WebGL, so it runs under node as well as in the page.
 */

import { Box3, Vector3 } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';

/** The model's largest extent, in scene units, once fitted. */
export const MODEL_EXTENT = 2.35;
/** How far below `root`'s origin the fitted model's box centre lands. */
export const MODEL_DROP = 0.12;

/**
 * Scale and position that fit a bounding box: its largest extent becomes `MODEL_EXTENT` and its
 * centre lands `MODEL_DROP` below the origin. A flat model (depth 0) counts its depth as 1.
 * @param {{x: number, y: number, z: number}} size @param {{x: number, y: number, z: number}} centre
 * @returns {{scale: number, position: [number, number, number]}}
 */
export function fitTransform(size, centre) {
  const f = MODEL_EXTENT / Math.max(size.x, size.y, size.z === 0 ? 1 : size.z);
  return { scale: f, position: [-centre.x * f, -centre.y * f - MODEL_DROP, -centre.z * f] };
}

/**
 * Bones by name (a later bone of a name replaces an earlier one) and their rest rotations; every
 * skinned mesh stops being culled, so posed limbs never vanish.
 * @param {import('three').Object3D} scene
 */
export function collectBones(scene) {
  const bones = new Map();
  const boneBase = new Map();
  scene.traverse((o) => {
    if (o.isBone) {
      bones.set(o.name, o);
      boneBase.set(o.name, [o.rotation.x, o.rotation.y, o.rotation.z]);
    }
    if (o.isSkinnedMesh) o.frustumCulled = false;
  });
  return { bones, boneBase };
}

/** Scales and places a loaded scene by its bounding box. */
export function fitModel(scene) {
  const box = new Box3().setFromObject(scene);
  const size = box.getSize(new Vector3());
  const centre = box.getCenter(new Vector3());
  const { scale, position } = fitTransform(size, centre);
  scene.scale.setScalar(scale);
  scene.position.set(...position);
}

/**
 * Parses a copy of the bytes, fits the model and adds it to `root`. Never rejects: a file the
 * loader refuses is logged and answers null, and the pet stays invisible.
 * @param {Uint8Array} bytes the GLB file
 * @param {import('three').Object3D} root
 * @param {Pick<Console, 'log'|'error'>} log
 * @returns {Promise<{bones: Map<string, object>, boneBase: Map<string, number[]>}|null>}
 */
export async function loadModel(bytes, root, log) {
  try {
    const loader = new GLTFLoader().setMeshoptDecoder(MeshoptDecoder);
    const gltf = await loader.parseAsync(bytes.slice().buffer, '');
    const scene = gltf.scene;
    const found = collectBones(scene);
    fitModel(scene);
    root.add(scene);
    log.log(`[pibbo] 骨骼:${[...found.bones.keys()].join(',')}`);
    return found;
  } catch (e) {
    log.error('GLB 模型加载失败，Pibbo隐身了：', e);
    return null;
  }
}
