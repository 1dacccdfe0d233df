// The user's GLB model under node: fitting, bones, and the line for a file that is not a GLB.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Bone, Group, Vector3 } from 'three';
import { makeGlb } from '../../../glb_fixture.js';
import { collectBones, fitTransform, loadModel } from '../../../../../web/js/pet/renderers/model_load.js';

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const recorder = () => {
  const lines = [];
  return {
    lines,
    log: (...a) => lines.push(['log', a.map(String).join(' ')]),
    error: (...a) => lines.push(['error', a.map(String).join(' ')]),
  };
};

test('fitting: the largest extent becomes 2.35 and the centre lands 0.12 below the origin', () => {
  const cases = [
    [{ x: 10, y: 20, z: 5 }, { x: 0, y: 0, z: 0 }, 0.1175, [0, -0.12, 0]],
    [{ x: 0.5, y: 0.5, z: 0 }, { x: 1, y: 0, z: 0 }, 2.35, [-2.35, -0.12, 0]],
    [{ x: 4, y: 1, z: 2 }, { x: 2, y: 2, z: -2 }, 0.5875, [-1.175, -1.295, 1.175]],
  ];
  for (const [size, centre, scale, position] of cases) {
    const fit = fitTransform(size, centre);
    assert.ok(near(fit.scale, scale), `scale ${fit.scale}`);
    fit.position.forEach((p, i) => assert.ok(near(p, position[i]), `position ${fit.position}`));
  }
});

test('a skinned GLB is fitted into root, its bones collected and logged', async () => {
  const bytes = await makeGlb({
    size: [10, 20, 5], centre: [3, 4, 5], bones: ['Spine01', 'Head', 'L_Upperarm'],
  });
  const root = new Group();
  const log = recorder();
  const copy = bytes.slice();
  const found = await loadModel(bytes, root, log);
  assert.deepEqual(bytes, copy, 'the caller keeps its bytes');
  assert.deepEqual([...found.bones.keys()], ['Spine01', 'Head', 'L_Upperarm']);
  assert.deepEqual(log.lines, [['log', '[pibbo] 骨骼:Spine01,Head,L_Upperarm']]);
  const head = found.boneBase.get('Head');
  assert.ok(near(head[0], 0.1) && near(head[2], -0.05), `rest rotation ${head}`);

  assert.equal(root.children.length, 1);
  const model = root.children[0];
  assert.ok(near(model.scale.x, 0.1175) && near(model.scale.z, 0.1175));
  const box = new Vector3();
  model.updateMatrixWorld(true);
  const { Box3 } = await import('three');
  const fitted = new Box3().setFromObject(model);
  assert.ok(near(fitted.getSize(box).y, 2.35, 1e-4), `height ${box.y}`);
  const c = fitted.getCenter(new Vector3());
  assert.ok(near(c.x, 0, 1e-4) && near(c.y, -0.12, 1e-4) && near(c.z, 0, 1e-4), `centre ${c.toArray()}`);
  let skinned = 0;
  model.traverse((o) => {
    if (o.isSkinnedMesh) {
      skinned += 1;
      assert.equal(o.frustumCulled, false);
    }
  });
  assert.equal(skinned, 1);
});

test('a file that is not a GLB writes the failure line and adds nothing', async (t) => {
  for (const [name, bytes] of [
    ['text', new TextEncoder().encode('not a glb at all')],
    ['a cut GLB', (await makeGlb({ size: [1, 1, 1] })).slice(0, 40)],
    ['nothing', new Uint8Array(0)],
  ]) {
    await t.test(name, async () => {
      const root = new Group();
      const log = recorder();
      assert.equal(await loadModel(bytes, root, log), null);
      assert.equal(root.children.length, 0);
      assert.equal(log.lines.length, 1);
      assert.equal(log.lines[0][0], 'error');
      assert.ok(log.lines[0][1].startsWith('GLB 模型加载失败，Pibbo隐身了：'), log.lines[0][1]);
    });
  }
});

test('of two bones with one name the one met last is driven', () => {
  const scene = new Group();
  const first = new Bone();
  const second = new Bone();
  first.name = 'Head';
  second.name = 'Head';
  second.rotation.y = 0.3;
  first.add(second);
  scene.add(first);
  const { bones, boneBase } = collectBones(scene);
  assert.equal(bones.get('Head'), second);
  assert.deepEqual(boneBase.get('Head'), [0, 0.3, 0]);
});
