// Shapes of the objects beyond notes and walls: a bomb's spiked sphere, an arc's ribbon and a
// chain's links. Times run along -z in seconds; the viewer stretches them by its speed.
import * as THREE from 'three';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';
import type { Arc, Chain } from '../records';
import { grid, noteX, noteY } from './materials';

// A dark ball with short spikes all round, as the game draws its bombs, in three groups for
// three materials: the ball, the spikes, and a shell a little larger than the ball that shows
// only its inside, so that a pale rim rings the dark ball against a dark stage.
export function bombGeometry(): THREE.BufferGeometry {
  const r = grid.cube * 0.36;
  const ball = new THREE.IcosahedronGeometry(r, 2);
  const rim = new THREE.IcosahedronGeometry(r * 1.12, 2);
  const spikes: THREE.BufferGeometry[] = [];
  // The spikes point to the corners of an icosahedron: twelve, evenly spread.
  const corners = new THREE.IcosahedronGeometry(1, 0);
  const pos = corners.getAttribute('position') as THREE.BufferAttribute;
  const seen = new Set<string>();
  const up = new THREE.Vector3(0, 1, 0);
  for (let i = 0; i < pos.count; i++) {
    const d = new THREE.Vector3().fromBufferAttribute(pos, i).normalize();
    const key = d
      .toArray()
      .map((v) => v.toFixed(3))
      .join();
    if (seen.has(key)) continue;
    seen.add(key);
    const spike = new THREE.ConeGeometry(r * 0.24, r * 0.75, 6);
    spike.translate(0, r + r * 0.27, 0);
    spike.applyQuaternion(new THREE.Quaternion().setFromUnitVectors(up, d));
    spikes.push(spike.toNonIndexed());
    spike.dispose();
  }
  corners.dispose();
  const spikeSet = mergeGeometries(spikes);
  for (const p of spikes) p.dispose();
  const parts = [ball.toNonIndexed(), spikeSet ?? new THREE.BufferGeometry(), rim.toNonIndexed()];
  ball.dispose();
  rim.dispose();
  spikeSet?.dispose();
  const merged = mergeGeometries(parts, true);
  for (const p of parts) p.dispose();
  return merged ?? new THREE.IcosahedronGeometry(r, 2);
}

// The way a cut moves the saber on the grid (x rightwards, y upwards); none for a dot.
function cutVector(dir: number): [number, number] {
  const k = Math.SQRT1_2;
  const table: [number, number][] = [
    [0, 1],
    [0, -1],
    [-1, 0],
    [1, 0],
    [-k, k],
    [k, k],
    [-k, -k],
    [k, -k],
  ];
  return table[dir] ?? [0, 0];
}

// The ribbon of an arc: out of the head along its cut, into the tail along the tail's cut, each
// handle as long as its multiplier says (in grid cells).
export function arcGeometry(a: Arc): THREE.BufferGeometry {
  const [hx, hy] = cutVector(a.dir);
  const [tx, ty] = cutVector(a.tailDir);
  const span = Math.max(0.01, a.tailT - a.t);
  const reach = grid.col * 1.2;
  const head = new THREE.Vector3(noteX(a.col), noteY(a.row), -a.t);
  const tail = new THREE.Vector3(noteX(a.tailCol), noteY(a.tailRow), -a.tailT);
  const curve = new THREE.CubicBezierCurve3(
    head,
    new THREE.Vector3(head.x + hx * reach * a.headMult, head.y + hy * reach * a.headMult, -(a.t + span / 3)),
    new THREE.Vector3(tail.x - tx * reach * a.tailMult, tail.y - ty * reach * a.tailMult, -(a.tailT - span / 3)),
    tail,
  );
  return new THREE.TubeGeometry(curve, 40, 0.06, 8, false);
}

// Where a chain's links lie after its head. The links come evenly from the head's beat to the
// tail's; the squish only shortens the way they cover towards the tail cell (1 the whole way).
export function chainLinks(c: Chain): { t: number; x: number; y: number }[] {
  const links: { t: number; x: number; y: number }[] = [];
  const n = Math.min(32, Math.max(0, Math.round(c.slices) - 1));
  const squish = c.squish > 0 ? c.squish : 1;
  for (let k = 1; k <= n; k++) {
    const f = (k / n) * squish;
    links.push({
      t: c.t + ((c.tailT - c.t) * k) / n,
      x: noteX(c.col) + (noteX(c.tailCol) - noteX(c.col)) * f,
      y: noteY(c.row) + (noteY(c.tailRow) - noteY(c.row)) * f,
    });
  }
  return links;
}
