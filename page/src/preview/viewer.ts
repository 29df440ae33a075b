// The 3D preview: the map of one difficulty flying at the player in a laser-lit stage, or as a
// small hologram on a pedestal. `render(t)` places everything from the song time it is given, so
// the audio clock (or a test) drives it; nothing here counts frames to keep time.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { RoundedBoxGeometry } from 'three/addons/geometries/RoundedBoxGeometry.js';
import { EffectComposer } from 'three/addons/postprocessing/EffectComposer.js';
import { OutputPass } from 'three/addons/postprocessing/OutputPass.js';
import { RenderPass } from 'three/addons/postprocessing/RenderPass.js';
import { UnrealBloomPass } from 'three/addons/postprocessing/UnrealBloomPass.js';
import type { Arc, Bomb, Chain, LightEvent, Note, Section, Wall } from '../records';
import { colors, directionAngle, grid, holoLayout, holoLevelColors, hologramMaterial, noteX, noteY, textSprite, type HologramMaterial } from './materials';
import { arcGeometry, bombGeometry, chainLinks } from './vocabulary';

export type ViewMode = 'player' | 'holo';

// How much larger a note's arrow or dot is drawn in the hologram than in the player view.
const holoMarkScale = 1.6;

export interface MapView {
  notes: Note[];
  walls: Wall[];
  events: LightEvent[];
  bombs?: Bomb[];
  arcs?: Arc[];
  chains?: Chain[];
  njs: number;
}

// A bomb, an arc's ribbon or a chain's link, shown while any of it lies in the window.
interface PlacedThing {
  object: THREE.Mesh;
  kind: 'bomb' | 'arc' | 'link';
  hand: number;
  t: number;
  end: number;
  x: number;
  y: number;
}

export interface SongContext {
  duration?: number;
  beatTimes?: number[];
  meter?: number;
  downPhase?: number;
  sections?: Section[];
  loud?: ArrayLike<number> | null;
}

// The objects that draw one note.
interface NoteObjects {
  group: THREE.Group;
  cube: THREE.Mesh;
  mark: THREE.Mesh;
}

// A note of the shown map. Its objects are given to it when it first comes into view, so a map
// of any size costs a record per note and objects only for the notes near the playhead.
interface PlacedNote {
  group: THREE.Group | null;
  cube: THREE.Mesh | null;
  mark: THREE.Mesh | null;
  t: number;
  x: number;
  y: number;
  hand: number;
  dir: number;
  i: number; // its place in time order
}

interface PlacedWall {
  box: THREE.Mesh;
  outline: THREE.LineSegments;
  t: number;
  dur: number;
  x: number;
  y: number;
}

interface Beam {
  mesh: THREE.Mesh;
  group: number;
  side: number;
  index: number;
  start: THREE.Euler;
}

interface ViewMaterials {
  left: THREE.Material;
  right: THREE.Material;
  mark: THREE.Material;
  wall: THREE.Material;
  wallLine: THREE.LineBasicMaterial;
  beat: THREE.LineBasicMaterial;
  // The ball, its spikes and its rim, in the order of the bomb shape's groups.
  bomb: THREE.Material[];
  arcLeft: THREE.Material;
  arcRight: THREE.Material;
}

const playerSpeedDefault = 16;
const burstCount = 16;
// Notes keep their objects once shown, up to this many; past it the objects of the notes out of
// view go back to the pool.
const notePoolKeep = 4096;
const burstLife = 0.25;
const lightWindow = 3;
// The light groups the stage shows (0-4), the ring (8) and the beams' speeds (12, 13).
const lightTypes = 14;
// The orbit's easing counts frames; at two frames a second it would ease for a minute, so 1.5 s
// after the hand lets go the rest of it is done at once.
const orbitSettleSeconds = 1.5;
// The ring turns slowly on its own and faster for 3 s after each ring event (radians a second).
const ringTurnRate = 0.12;
const ringKickRate = 0.24;

const noteTime = (n: { t: number }) => n.t;
const plainTime = (t: number) => t;

// First index whose time is >= t, or > t with `after` (items sorted by time).
function lowerBound<T>(items: readonly T[], t: number, time: (x: T) => number, after = false): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const v = time(items[mid] as T);
    if (v < t || (after && v === t)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// What the page hears from the viewer: the camera moved under the user's hand, or the drawing
// context was lost or came back.
export interface ViewerEvents {
  onChange?: () => void;
  onContext?: (lost: boolean) => void;
}

export class PreviewViewer {
  mode: ViewMode = 'player';
  map: MapView | null = null;
  ctx: SongContext = {};

  readonly renderer: THREE.WebGLRenderer;
  readonly scene = new THREE.Scene();
  readonly camera = new THREE.PerspectiveCamera(70, 2, 0.05, 400);
  private readonly composer: EffectComposer;
  private readonly bloom: UnrealBloomPass;
  private readonly controls: OrbitControls;

  private readonly root = new THREE.Group();
  readonly track = new THREE.Group();
  private readonly env = new THREE.Group();
  private readonly holo = new THREE.Group();
  private readonly holoStatic = new THREE.Group();
  private readonly ring = new THREE.Group();
  private readonly fog = new THREE.FogExp2('#05040d', 0.018);

  // Made once, shared by every note.
  private readonly cubeGeometry = new RoundedBoxGeometry(grid.cube, grid.cube, grid.cube, 3, 0.07);
  private readonly arrowGeometry: THREE.BufferGeometry;
  private readonly dotGeometry = new THREE.CircleGeometry(0.06, 20);

  private readonly player: ViewMaterials;
  private readonly hologram: ViewMaterials;
  readonly lightMaterials: THREE.MeshBasicMaterial[] = [];
  readonly beams: Beam[] = [];
  readonly bursts: THREE.Mesh[] = [];
  // Hologram materials whose scan lines move with the clock; the static ones first.
  private readonly animated: HologramMaterial[] = [];
  private staticAnimated = 0;
  private readonly staticObjects: THREE.Object3D[] = [];
  private readonly clipPlanes = [new THREE.Plane(new THREE.Vector3(0, 0, 1), 0), new THREE.Plane(new THREE.Vector3(0, 0, -1), 0)];
  private clipping: THREE.Plane[] = [];

  readonly notes: PlacedNote[] = [];
  readonly walls: PlacedWall[] = [];
  readonly things: PlacedThing[] = [];
  private readonly bombShape = bombGeometry();
  private readonly linkGeometry = new THREE.BoxGeometry(grid.cube, grid.cube * 0.3, grid.cube * 0.6);
  private beatLines: THREE.LineSegments | null = null;
  private beatTimes: number[] = [];
  private beatWidths: number[] = [];
  private loudLine: THREE.Line | null = null;
  private loudPoints: { t: number; v: number }[] = [];
  private readonly extras: { object: THREE.Object3D; start: number; end: number; kind: 'band' | 'label'; key?: string }[] = [];
  // Kept from map to map, since every remap shows a new map: the notes' objects (making
  // thousands of groups and meshes costs far more than placing them again), the section bands'
  // geometry and materials (one per colour), and the labels of the last map by what they show
  // (drawing a label's text is slow), until the next map has taken the ones it shows again.
  private readonly notePool: NoteObjects[] = [];
  // How many of the pool's objects notes of this map hold, and which notes hold them.
  private poolUsed = 0;
  private readonly dressed: PlacedNote[] = [];
  // The pooled notes stay in the scene, hidden until a map uses them: adding and taking out a
  // thousand objects on every map cost more than the rest of it.
  private readonly noteTrack = new THREE.Group();
  // Wall shapes by size: a map has a handful of sizes, and making a box and its edges for every
  // wall on every map was most of a map's cost here.
  private readonly wallShapes = new Map<string, { box: THREE.BoxGeometry; edges: THREE.EdgesGeometry }>();
  private readonly bandGeometry = new THREE.PlaneGeometry(2.6, 1).rotateX(-Math.PI / 2);
  private readonly bandMaterials = new Map<string, HologramMaterial>();
  private spareLabels = new Map<string, THREE.Sprite[]>();
  private visLo = 0;
  private visHi = 0;
  private ringTimes: number[] = [];
  // Per-frame scratch, made once.
  private readonly latestLight: (LightEvent | null)[] = new Array<LightEvent | null>(lightTypes).fill(null);
  private readonly leftColor = new THREE.Color(colors.left);
  private readonly rightColor = new THREE.Color(colors.right);
  // Whether the last update moved the camera (the orbit still easing out).
  moving = false;
  private orbiting = false;
  private orbitEnded = 0;
  contextLost = false;
  private readonly unwire: (() => void)[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly clock: () => number,
    private readonly events: ViewerEvents = {},
  ) {
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, powerPreference: 'high-performance' });
    this.renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    this.renderer.localClippingEnabled = true;
    this.scene.background = new THREE.Color('#05040d');

    this.composer = new EffectComposer(this.renderer);
    this.composer.addPass(new RenderPass(this.scene, this.camera));
    this.bloom = new UnrealBloomPass(new THREE.Vector2(512, 256), 0.85, 0.45, 0.2);
    this.composer.addPass(this.bloom);
    this.composer.addPass(new OutputPass());

    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enableDamping = true;
    this.controls.enabled = false;
    const changed = () => this.events.onChange?.();
    const start = () => {
      this.orbiting = true;
      changed();
    };
    const end = () => {
      this.orbiting = false;
      this.orbitEnded = this.clock();
      changed();
    };
    this.controls.addEventListener('start', start);
    this.controls.addEventListener('change', changed);
    this.controls.addEventListener('end', end);
    this.unwire.push(() => {
      this.controls.removeEventListener('start', start);
      this.controls.removeEventListener('change', changed);
      this.controls.removeEventListener('end', end);
    });

    // A lost context (a GPU reset, too many contexts) is waited out: three.js keeps the scene
    // and uploads it again once the browser restores the context.
    const lost = (e: Event) => {
      e.preventDefault();
      this.contextLost = true;
      this.events.onContext?.(true);
    };
    const restored = () => {
      this.contextLost = false;
      this.events.onContext?.(false);
    };
    canvas.addEventListener('webglcontextlost', lost);
    canvas.addEventListener('webglcontextrestored', restored);
    this.unwire.push(() => {
      canvas.removeEventListener('webglcontextlost', lost);
      canvas.removeEventListener('webglcontextrestored', restored);
    });

    const arrow = new THREE.BufferGeometry();
    arrow.setAttribute('position', new THREE.Float32BufferAttribute([-0.14, 0.04, 0, 0, -0.12, 0, 0.14, 0.04, 0], 3));
    arrow.computeVertexNormals();
    this.arrowGeometry = arrow;

    this.player = this.playerMaterials();
    this.hologram = this.hologramMaterials();
    this.buildStaticScene();
    this.resize();
    this.setMode('player');
  }

  private playerMaterials(): ViewMaterials {
    const cube = (c: string) => new THREE.MeshStandardMaterial({ color: c, emissive: c, emissiveIntensity: 0.45, roughness: 0.35, metalness: 0.15 });
    return {
      left: cube(colors.left),
      right: cube(colors.right),
      mark: new THREE.MeshBasicMaterial({ color: '#ffffff', side: THREE.DoubleSide }),
      wall: new THREE.MeshBasicMaterial({ color: colors.pink, transparent: true, opacity: 0.18, depthWrite: false, side: THREE.DoubleSide }),
      wallLine: new THREE.LineBasicMaterial({ color: colors.pink }),
      beat: new THREE.LineBasicMaterial({ color: colors.cyan, transparent: true, opacity: 0.25 }),
      // A black ball with steel spikes and a pale rim: it reads as a bomb and stands out from the
      // dark stage without looking like a note.
      bomb: [
        new THREE.MeshStandardMaterial({ color: '#101014', emissive: '#15151e', roughness: 0.3, metalness: 0.6 }),
        new THREE.MeshStandardMaterial({ color: '#a4a4b8', emissive: '#5a5a72', emissiveIntensity: 0.7, roughness: 0.35, metalness: 0.5 }),
        new THREE.MeshBasicMaterial({ color: '#c9c9dd', side: THREE.BackSide }),
      ],
      arcLeft: new THREE.MeshBasicMaterial({ color: colors.left, transparent: true, opacity: 0.8, depthWrite: false }),
      arcRight: new THREE.MeshBasicMaterial({ color: colors.right, transparent: true, opacity: 0.8, depthWrite: false }),
    };
  }

  private hologramMaterials(): ViewMaterials {
    const m = {
      left: hologramMaterial(colors.left),
      right: hologramMaterial(colors.right),
      // Cut directions are what the hologram is read for: solid white, without scan lines.
      mark: new THREE.MeshBasicMaterial({ color: '#ffffff', side: THREE.DoubleSide }),
      wall: hologramMaterial(colors.pink, 0.5),
      wallLine: new THREE.LineBasicMaterial({ color: colors.pink, transparent: true, opacity: 0.6 }),
      beat: new THREE.LineBasicMaterial({ color: colors.cyan, transparent: true, opacity: 0.22 }),
      bomb: [hologramMaterial('#5c5c78', 1), hologramMaterial('#d8d8f0', 1), hologramMaterial('#d8d8f0', 0.5)],
      arcLeft: hologramMaterial(colors.left, 0.9),
      arcRight: hologramMaterial(colors.right, 0.9),
    };
    // The bomb's rim shows only its inside, around the ball, as in the player view.
    (m.bomb[2] as THREE.Material).side = THREE.BackSide;
    this.animated.push(m.left, m.right, m.wall, ...m.bomb, m.arcLeft, m.arcRight);
    return m;
  }

  private add(parent: THREE.Object3D, object: THREE.Object3D): THREE.Object3D {
    parent.add(object);
    this.staticObjects.push(object);
    return object;
  }

  private buildStaticScene(): void {
    const { scene } = this;
    this.add(scene, new THREE.AmbientLight('#8070ff', 0.55));
    const sun = new THREE.DirectionalLight('#ffffff', 1.2);
    sun.position.set(1, 3, 4);
    this.add(scene, sun);
    scene.add(this.root, this.env, this.holo);
    this.root.add(this.track, this.holoStatic);
    this.track.add(this.noteTrack);

    // The player view's stage.
    const floor = new THREE.Mesh(new THREE.PlaneGeometry(4, 120), new THREE.MeshStandardMaterial({ color: '#0b0920', roughness: 0.6, metalness: 0.4 }));
    floor.rotation.x = -Math.PI / 2;
    floor.position.set(0, 0, -58);
    this.add(this.env, floor);
    const railMaterial = new THREE.MeshBasicMaterial({ color: colors.pink });
    for (const side of [-1, 1]) {
      const rail = new THREE.Mesh(new THREE.BoxGeometry(0.03, 0.03, 120), railMaterial);
      rail.position.set(side * 1.25, 0.01, -58);
      this.add(this.env, rail);
    }
    for (let g = 0; g < 5; g++) {
      this.lightMaterials.push(new THREE.MeshBasicMaterial({ color: '#000000', transparent: true, blending: THREE.AdditiveBlending, depthWrite: false }));
    }
    const lights = this.lightMaterials;
    for (let d = 0; d < 4; d++) {
      for (const side of [-1, 1]) {
        const group = side < 0 ? 2 : 3;
        const beam = new THREE.Mesh(new THREE.BoxGeometry(0.06, 0.06, 70), lights[group]);
        beam.position.set(side * (5 + 1.5 * d), 2 + 1.6 * d, -45);
        beam.rotation.set(0.1 * (d - 1.5), 0.22 * side, side * (0.4 + 0.15 * d));
        this.add(this.env, beam);
        this.beams.push({ mesh: beam, group, side, index: d, start: beam.rotation.clone() });
      }
      const back = new THREE.Mesh(new THREE.BoxGeometry(0.06, 0.06, 50), lights[0]);
      back.position.set((d - 1.5) * 6, 0, -75);
      back.rotation.set(Math.PI / 2, 0, 0.3 * (d - 1.5));
      this.add(this.env, back);
    }
    this.ring.position.set(0, 3, -55);
    for (let d = 0; d < 3; d++) {
      const torus = new THREE.Mesh(new THREE.TorusGeometry(7 + 2.5 * d, 0.05, 6, 64), lights[1]);
      torus.position.z = -6 * d;
      this.ring.add(torus);
    }
    this.add(this.env, this.ring);
    const disc = new THREE.Mesh(new THREE.CircleGeometry(9, 48), lights[4]);
    disc.position.set(0, 4, -90);
    this.add(this.env, disc);
    this.add(this.env, this.frameOutline(2.4, 1.65, new THREE.LineBasicMaterial({ color: '#ffffff', transparent: true, opacity: 0.06 })));
    const burstGeometry = new THREE.RingGeometry(0.16, 0.2, 32);
    for (let i = 0; i < burstCount; i++) {
      const burst = new THREE.Mesh(
        burstGeometry,
        new THREE.MeshBasicMaterial({ color: '#ffffff', transparent: true, blending: THREE.AdditiveBlending, depthWrite: false }),
      );
      burst.visible = false;
      this.bursts.push(burst);
      this.add(this.env, burst);
    }

    // The pedestal of the hologram view.
    const pedestal = new THREE.Mesh(
      new THREE.CylinderGeometry(1.1, 1.3, 0.5, 64),
      new THREE.MeshStandardMaterial({ color: '#141230', metalness: 0.8, roughness: 0.3 }),
    );
    pedestal.position.y = 0.25;
    this.add(this.holo, pedestal);
    const rim = new THREE.Mesh(new THREE.TorusGeometry(1.1, 0.02, 8, 96), new THREE.MeshBasicMaterial({ color: '#1b8fa8' }));
    rim.rotation.x = Math.PI / 2;
    rim.position.y = 0.5;
    this.add(this.holo, rim);
    const topMaterial = hologramMaterial(colors.cyan, 0.18);
    const top = new THREE.Mesh(new THREE.CircleGeometry(0.9, 64), topMaterial);
    top.rotation.x = -Math.PI / 2;
    top.position.y = 0.51;
    this.add(this.holo, top);
    const columnMaterial = hologramMaterial(colors.cyan, 0.06);
    const column = new THREE.Mesh(new THREE.CylinderGeometry(0.9, 0.85, holoLayout.y - 0.5 + 0.05, 64, 1, true), columnMaterial);
    column.position.y = 0.5 + (holoLayout.y - 0.5) / 2;
    this.add(this.holo, column);
    this.add(this.holo, new THREE.PolarGridHelper(9, 24, 10, 96, '#1f6a8a', '#14324a'));

    // Inside the model, scaled with it.
    const laneLength = (holoLayout.ahead + holoLayout.back) * holoLayout.Z;
    const laneMaterial = hologramMaterial('#2a6bff', 0.22);
    const lane = new THREE.Mesh(new THREE.PlaneGeometry(2.7, laneLength), laneMaterial);
    lane.rotation.x = -Math.PI / 2;
    lane.position.set(0, -0.03, (-(holoLayout.ahead - holoLayout.back) * holoLayout.Z) / 2);
    this.add(this.holoStatic, lane);
    this.add(this.holoStatic, this.frameOutline(2.5, 1.85, new THREE.LineBasicMaterial({ color: '#bff6ff' })));
    const frameFillMaterial = hologramMaterial(colors.cyan, 0.12);
    const frameFill = new THREE.Mesh(new THREE.PlaneGeometry(2.5, 1.85), frameFillMaterial);
    frameFill.position.set(0, 0.85, 0);
    this.add(this.holoStatic, frameFill);
    const now = textSprite('NOW', '#bff6ff');
    now.position.set(1.9, 0.3 + 2.4 * 0.55, 0);
    now.scale.set(1.6, 0.3, 1);
    this.add(this.holoStatic, now);
    this.animated.push(topMaterial, columnMaterial, laneMaterial, frameFillMaterial);
    this.staticAnimated = this.animated.length;
  }

  // The outline of a w x h rectangle centred at (0, 0.85, 0).
  private frameOutline(w: number, h: number, material: THREE.LineBasicMaterial): THREE.LineLoop {
    const g = new THREE.BufferGeometry();
    const x = w / 2,
      y0 = 0.85 - h / 2,
      y1 = 0.85 + h / 2;
    g.setAttribute('position', new THREE.Float32BufferAttribute([-x, y0, 0, x, y0, 0, x, y1, 0, -x, y1, 0], 3));
    return new THREE.LineLoop(g, material);
  }

  get speed(): number {
    if (this.mode === 'holo') return holoLayout.Z;
    return this.map && this.map.njs > 0 ? this.map.njs : playerSpeedDefault;
  }

  setMap(map: MapView | null, ctx?: SongContext | null): void {
    this.map = map;
    this.ctx = ctx ?? {};
    this.clearTrack();
    if (!map) {
      this.releaseSpareLabels();
      return;
    }

    this.ringTimes = map.events
      .filter((e) => e.type === 8)
      .map((e) => e.t)
      .sort((a, b) => a - b);
    const sortedNotes = [...map.notes].sort((a, b) => a.t - b.t);
    sortedNotes.forEach((n, i) => {
      this.notes.push({ group: null, cube: null, mark: null, t: n.t, x: noteX(n.col), y: noteY(n.row), hand: n.hand, dir: n.dir, i });
    });
    this.visLo = this.visHi = 0;

    // Imported levels can have walls of any size: the shapes are not kept beyond a few hundred.
    if (this.wallShapes.size > 256) {
      for (const shape of this.wallShapes.values()) {
        shape.box.dispose();
        shape.edges.dispose();
      }
      this.wallShapes.clear();
    }
    for (const w of map.walls) {
      const top = w.h !== undefined ? (w.y ?? 0) + w.h : 3;
      const bottom = w.y !== undefined ? w.y : w.type === 1 ? 2 : 0;
      const height = (top - bottom) * grid.row * 0.9;
      const width = w.width * grid.col;
      const size = `${width} ${height}`;
      let shape = this.wallShapes.get(size);
      if (!shape) {
        const geometry = new THREE.BoxGeometry(width, height, 1);
        shape = { box: geometry, edges: new THREE.EdgesGeometry(geometry) };
        this.wallShapes.set(size, shape);
      }
      const box = new THREE.Mesh(shape.box, this.player.wall);
      const outline = new THREE.LineSegments(shape.edges, this.player.wallLine);
      box.add(outline);
      box.visible = false;
      this.track.add(box);
      this.walls.push({
        box,
        outline,
        t: w.t,
        dur: w.dur,
        x: (w.col - 2) * grid.col + width / 2,
        y: bottom * grid.row * 0.9 + height / 2,
      });
    }

    for (const b of map.bombs ?? []) {
      const object = new THREE.Mesh(this.bombShape, this.player.bomb);
      object.visible = false;
      this.track.add(object);
      this.things.push({ object, kind: 'bomb', hand: 0, t: b.t, end: b.t, x: noteX(b.col), y: noteY(b.row) });
    }
    for (const a of map.arcs ?? []) {
      const object = new THREE.Mesh(arcGeometry(a), this.player.arcLeft);
      object.visible = false;
      this.track.add(object);
      this.things.push({ object, kind: 'arc', hand: a.hand, t: Math.min(a.t, a.tailT), end: Math.max(a.t, a.tailT), x: 0, y: 0 });
    }
    for (const c of map.chains ?? []) {
      for (const l of chainLinks(c)) {
        const object = new THREE.Mesh(this.linkGeometry, this.player.left);
        object.rotation.z = directionAngle(c.dir);
        object.visible = false;
        this.track.add(object);
        this.things.push({ object, kind: 'link', hand: c.hand, t: l.t, end: l.t, x: l.x, y: l.y });
      }
    }

    const { beatTimes, meter, downPhase, sections, loud, duration } = this.ctx;
    if (beatTimes && beatTimes.length) {
      const bar = meter && meter > 0 ? meter : 4;
      this.beatTimes = beatTimes.slice();
      this.beatWidths = beatTimes.map((_, i) => ((((i - (downPhase ?? 0)) % bar) + bar) % bar === 0 ? 1.35 : 1.15));
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', new THREE.Float32BufferAttribute(new Float32Array(beatTimes.length * 6), 3));
      this.beatLines = new THREE.LineSegments(g, this.player.beat);
      this.track.add(this.beatLines);
    }

    for (const s of sections ?? []) {
      const levelColor = holoLevelColors[s.level];
      const bandColor = levelColor ?? '#6a4bff';
      let bandMaterial = this.bandMaterials.get(bandColor);
      if (!bandMaterial) {
        bandMaterial = hologramMaterial(bandColor, 0.35);
        this.bandMaterials.set(bandColor, bandMaterial);
      }
      const band = new THREE.Mesh(this.bandGeometry, bandMaterial);
      if (!this.animated.includes(bandMaterial)) {
        // Clipped like the other animated materials, which setMode keeps up to date.
        bandMaterial.clippingPlanes = this.clipping;
        this.animated.push(bandMaterial);
      }
      this.track.add(band);
      this.extras.push({ object: band, start: s.start, end: s.end, kind: 'band' });
      let text: string;
      if (s.focus) text = `${s.label} · ${s.level}`;
      else if (s.lead && s.lead2) text = `${s.lead} + ${s.lead2}`;
      else if (s.lead) text = `${s.lead} lead`;
      else text = s.level;
      const labelColor = levelColor ?? '#ffffff';
      const icon = s.focus ? 'star' : undefined;
      const key = `${labelColor} ${icon ?? ''} ${text}`;
      const label = this.spareLabels.get(key)?.pop() ?? textSprite(text, labelColor, icon);
      this.track.add(label);
      this.extras.push({ object: label, start: s.start, end: s.end, kind: 'label', key });
    }
    this.releaseSpareLabels();

    if (loud && loud.length && duration && duration > 0) {
      const n = Math.min(4000, Math.floor(duration * 12));
      this.loudPoints = [];
      for (let k = 0; k < n; k++) {
        const L = loud[Math.floor((k / n) * loud.length)] as number;
        this.loudPoints.push({ t: (k / n) * duration, v: Math.max(0, (L + 45) / 45) });
      }
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', new THREE.Float32BufferAttribute(new Float32Array(n * 3), 3));
      this.loudLine = new THREE.Line(g, new THREE.LineBasicMaterial({ color: colors.cyan, transparent: true, opacity: 0.7 }));
      this.track.add(this.loudLine);
    }
    this.layout();
  }

  // The labels the last map showed and the new one does not.
  private releaseSpareLabels(): void {
    for (const sprites of this.spareLabels.values()) {
      for (const sprite of sprites) {
        sprite.material.map?.dispose();
        sprite.material.dispose();
      }
    }
    this.spareLabels = new Map();
  }

  // Releases what the time-placed objects own; the shared geometries and materials, the notes'
  // objects and the labels (as spares for the next map) stay.
  private clearTrack(): void {
    const shared = new Set<THREE.BufferGeometry>([this.cubeGeometry, this.arrowGeometry, this.dotGeometry, this.bandGeometry]);
    for (const th of this.things) if (th.kind === 'arc') th.object.geometry.dispose();
    this.things.length = 0;
    this.beatLines?.geometry.dispose();
    if (this.loudLine) {
      this.loudLine.geometry.dispose();
      (this.loudLine.material as THREE.Material).dispose();
    }
    for (const e of this.extras) {
      if (e.object instanceof THREE.Sprite) {
        const key = e.key ?? '';
        const spares = this.spareLabels.get(key);
        if (spares) spares.push(e.object);
        else this.spareLabels.set(key, [e.object]);
      } else if (e.object instanceof THREE.Mesh && !shared.has(e.object.geometry)) {
        e.object.geometry.dispose();
        (e.object.material as THREE.Material).dispose();
      }
    }
    this.animated.length = this.staticAnimated;
    for (const n of this.dressed) {
      (n.group as THREE.Group).visible = false;
      n.group = n.cube = n.mark = null;
    }
    this.dressed.length = 0;
    this.poolUsed = 0;
    this.track.clear();
    this.track.add(this.noteTrack);
    this.notes.length = 0;
    this.walls.length = 0;
    this.extras.length = 0;
    this.beatLines = null;
    this.beatTimes = [];
    this.beatWidths = [];
    this.loudLine = null;
    this.loudPoints = [];
    this.ringTimes = [];
    this.visLo = this.visHi = 0;
  }

  setMode(mode: ViewMode): void {
    this.mode = mode;
    const holoOn = mode === 'holo';
    this.env.visible = !holoOn;
    this.holo.visible = holoOn;
    this.holoStatic.visible = holoOn;
    this.scene.fog = holoOn ? null : this.fog;
    this.bloom.strength = holoOn ? 0.75 : 0.8;
    this.bloom.threshold = holoOn ? 0.28 : 0.2;
    this.controls.enabled = holoOn;
    if (holoOn) {
      const s = holoLayout.scale;
      this.root.scale.setScalar(s);
      this.root.position.set(0, holoLayout.y, 0.6);
      this.camera.fov = 45;
      this.camera.position.set(2.7, 2.5, 3);
      this.controls.target.set(0, 1.5, -1.1);
      this.camera.lookAt(this.controls.target);
      this.clipPlanes[0]!.constant = -(0.6 - s * holoLayout.ahead * holoLayout.Z);
      this.clipPlanes[1]!.constant = 0.6 + s * holoLayout.back * holoLayout.Z;
      this.clipping = this.clipPlanes;
    } else {
      this.root.scale.setScalar(1);
      this.root.position.set(0, 0, 0);
      this.camera.fov = 70;
      this.camera.position.set(0, 1.45, 2.1);
      this.camera.lookAt(0, 0.9, -10);
      this.clipping = [];
    }
    for (const set of [this.player, this.hologram]) {
      for (const m of Object.values(set) as THREE.Material[]) m.clippingPlanes = this.clipping;
    }
    for (const m of this.animated) m.clippingPlanes = this.clipping;
    this.camera.updateProjectionMatrix();
    this.layout();
  }

  private layout(): void {
    const speed = this.speed;
    const m = this.mode === 'holo' ? this.hologram : this.player;
    // Seen from afar and at an angle, the hologram's arrows are drawn larger to stay readable.
    for (const n of this.dressed) this.placeNote(n, speed, m);
    for (const th of this.things) {
      if (th.kind === 'arc') {
        // The ribbon is drawn in seconds along z: the speed stretches it.
        th.object.position.set(0, 0, 0);
        th.object.scale.set(1, 1, speed);
        th.object.material = th.hand === 0 ? m.arcLeft : m.arcRight;
      } else {
        th.object.position.set(th.x, th.y, -th.t * speed);
        th.object.material = th.kind === 'bomb' ? m.bomb : th.hand === 0 ? m.left : m.right;
      }
    }
    for (const w of this.walls) {
      w.box.position.set(w.x, w.y, -(w.t + w.dur / 2) * speed);
      w.box.scale.z = Math.max(0.05, w.dur * speed);
      w.box.material = m.wall;
      w.outline.material = m.wallLine;
    }
    if (this.beatLines) {
      const pos = this.beatLines.geometry.getAttribute('position') as THREE.BufferAttribute;
      this.beatTimes.forEach((b, i) => {
        const w = this.beatWidths[i] as number;
        pos.setXYZ(2 * i, -w, 0.005, -b * speed);
        pos.setXYZ(2 * i + 1, w, 0.005, -b * speed);
      });
      pos.needsUpdate = true;
      this.beatLines.geometry.computeBoundingSphere();
      this.beatLines.material = m.beat;
    }
    const holoOn = this.mode === 'holo';
    for (const e of this.extras) {
      e.object.visible = holoOn;
      if (e.kind === 'band') {
        const L = (e.end - e.start) * speed;
        e.object.scale.z = Math.max(0.01, L - 0.02);
        e.object.position.set(0, -0.02, -(e.start * speed + L / 2));
      } else {
        e.object.position.set(-1.3, 2.2, -e.start * speed);
      }
    }
    if (this.loudLine) {
      this.loudLine.visible = holoOn;
      const pos = this.loudLine.geometry.getAttribute('position') as THREE.BufferAttribute;
      this.loudPoints.forEach((p, k) => pos.setXYZ(k, 1.75, 0.05 + 1.6 * p.v, -p.t * speed));
      pos.needsUpdate = true;
      this.loudLine.geometry.computeBoundingSphere();
      (this.loudLine.material as THREE.Material).clippingPlanes = this.clipping;
    }
  }

  resize(): void {
    const w = this.canvas.clientWidth || 800;
    const h = this.canvas.clientHeight || 400;
    this.renderer.setSize(w, h, false);
    this.composer.setSize(w, h);
    // The bloom works at a fixed, small resolution whatever the canvas size.
    this.bloom.setSize(512, 256);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
  }

  // Seconds ahead of and behind the playhead in which notes are shown.
  get ahead(): number {
    return this.mode === 'holo' ? holoLayout.ahead + 0.5 : 60 / this.speed + 0.2;
  }

  get behind(): number {
    return this.mode === 'holo' ? holoLayout.back + 0.5 : 0.08;
  }

  get window(): { ahead: number; behind: number } {
    return { ahead: this.ahead, behind: this.behind };
  }

  // One frame at song time t. After dispose(), and while the context is lost, it does nothing.
  render(t: number): void {
    if (this.disposed || this.contextLost) return;
    this.update(t);
    this.composer.render();
  }

  // Everything a frame places, without drawing it; a frame allocates nothing.
  update(t: number): void {
    const time = this.clock();
    const animated = this.animated;
    for (let i = 0; i < animated.length; i++) (animated[i] as HologramMaterial).uniforms.time.value = time;
    this.track.position.z = t * this.speed;
    if (this.map && this.mode === 'player') {
      this.placeVisible(t);
      this.placeBursts(t);
    } else {
      if (this.map) this.placeVisible(t);
      for (let i = 0; i < burstCount; i++) (this.bursts[i] as THREE.Mesh).visible = false;
    }
    this.placeLights(t);
    this.moving = this.mode === 'holo' && this.controls.update();
    if (this.moving && !this.orbiting && this.clock() - this.orbitEnded > orbitSettleSeconds) {
      this.controls.enableDamping = false;
      this.controls.update();
      this.controls.enableDamping = true;
      this.moving = false;
    }
  }

  // Only the notes near the playhead are walked: the previous window is hidden and the new one
  // shown, found by binary search.
  private placeVisible(t: number): void {
    const ahead = this.ahead;
    const behind = this.behind;
    const notes = this.notes;
    // -behind < note.t - t < ahead
    let lo = lowerBound(notes, t - behind, noteTime);
    while (lo < notes.length && (notes[lo] as PlacedNote).t - t <= -behind) lo++;
    let hi = lowerBound(notes, t + ahead, noteTime);
    if (hi < lo) hi = lo;
    for (let i = this.visLo; i < this.visHi; i++) if (i < lo || i >= hi) (notes[i] as PlacedNote).group!.visible = false;
    if (this.poolUsed + (hi - lo) > Math.max(notePoolKeep, 2 * (hi - lo))) this.undressOutside(lo, hi);
    for (let i = lo; i < hi; i++) {
      const n = notes[i] as PlacedNote;
      if (!n.group) this.dressNote(n);
      n.group!.visible = true;
    }
    this.visLo = lo;
    this.visHi = hi;
    const walls = this.walls;
    for (let i = 0; i < walls.length; i++) {
      const w = walls[i] as PlacedWall;
      w.box.visible = w.t + w.dur > t - behind && w.t < t + ahead;
    }
    const things = this.things;
    for (let i = 0; i < things.length; i++) {
      const th = things[i] as PlacedThing;
      th.object.visible = th.end > t - behind && th.t < t + ahead;
    }
  }

  // Gives a note objects from the pool (made when the pool has none left) and places them.
  private dressNote(n: PlacedNote): void {
    let o = this.notePool[this.poolUsed];
    if (!o) {
      const group = new THREE.Group();
      const cube = new THREE.Mesh(this.cubeGeometry, this.player.left);
      const mark = new THREE.Mesh(this.arrowGeometry, this.player.mark);
      mark.position.z = grid.cube / 2 + 0.002;
      group.add(cube, mark);
      group.visible = false;
      o = { group, cube, mark };
      this.notePool.push(o);
      this.noteTrack.add(group);
    }
    this.poolUsed++;
    n.group = o.group;
    n.cube = o.cube;
    n.mark = o.mark;
    o.mark.geometry = n.dir === 8 ? this.dotGeometry : this.arrowGeometry;
    o.group.rotation.z = directionAngle(n.dir);
    this.dressed.push(n);
    this.placeNote(n, this.speed, this.mode === 'holo' ? this.hologram : this.player);
  }

  private placeNote(n: PlacedNote, speed: number, m: ViewMaterials): void {
    n.group!.position.set(n.x, n.y, -n.t * speed);
    n.cube!.material = n.hand === 0 ? m.left : m.right;
    n.mark!.material = m.mark;
    // Seen from afar and at an angle, the hologram's arrows are drawn larger to stay readable.
    n.mark!.scale.setScalar(this.mode === 'holo' ? holoMarkScale : 1);
  }

  // Takes the objects back from the notes outside [lo, hi), once more notes hold them than the
  // pool keeps: a long map played through never holds objects for every note.
  private undressOutside(lo: number, hi: number): void {
    const kept: PlacedNote[] = [];
    const taken: NoteObjects[] = [];
    for (const n of this.dressed) {
      if (n.i >= lo && n.i < hi) {
        kept.push(n);
      } else {
        taken.push({ group: n.group!, cube: n.cube!, mark: n.mark! });
        n.group!.visible = false;
        n.group = n.cube = n.mark = null;
      }
    }
    // The pool keeps its objects in the order notes hold them: the held first, then the free.
    const free = this.notePool.slice(this.poolUsed);
    this.notePool.length = 0;
    for (const n of kept) this.notePool.push({ group: n.group!, cube: n.cube!, mark: n.mark! });
    this.notePool.push(...taken, ...free);
    this.poolUsed = kept.length;
    this.dressed.length = 0;
    this.dressed.push(...kept);
  }

  private placeBursts(t: number): void {
    const notes = this.notes;
    let used = 0;
    for (let i = lowerBound(notes, t - burstLife, noteTime); i < notes.length && used < burstCount; i++) {
      const n = notes[i] as PlacedNote;
      const age = t - n.t;
      if (age < 0) break;
      if (age > burstLife) continue;
      const ring = this.bursts[used++] as THREE.Mesh;
      ring.visible = true;
      ring.position.set(n.x, n.y, -0.1);
      ring.scale.setScalar(1 + 5 * age);
      const material = ring.material as THREE.MeshBasicMaterial;
      material.opacity = 1 - age / burstLife;
      material.color.copy(n.hand === 0 ? this.leftColor : this.rightColor);
    }
    for (let i = used; i < burstCount; i++) (this.bursts[i] as THREE.Mesh).visible = false;
  }

  private placeLights(t: number): void {
    const events = this.map?.events;
    const latest = this.latestLight;
    latest.fill(null);
    // From the last event at or before t, back while it is less than 3 s old.
    if (events) {
      for (let i = lowerBound(events, t, noteTime, true) - 1; i >= 0; i--) {
        const e = events[i] as LightEvent;
        if (t - e.t >= lightWindow) break;
        if (e.type >= 0 && e.type < lightTypes && latest[e.type] === null) latest[e.type] = e;
      }
    }
    const materials = this.lightMaterials;
    for (let group = 0; group < materials.length; group++) {
      const material = materials[group] as THREE.MeshBasicMaterial;
      const e = latest[group];
      if (!e || e.value === 0) {
        material.color.setRGB(0, 0, 0);
        continue;
      }
      const age = t - e.t;
      const v = e.value;
      let brightness: number;
      if (v === 1 || v === 5) brightness = 0.6;
      else if (v === 2 || v === 6) brightness = 0.6 + 0.9 * Math.exp(-6 * age);
      else if (v === 3 || v === 7) brightness = 1.4 * Math.exp(-2.2 * age);
      else brightness = 0.5;
      material.color.copy(v >= 5 ? this.leftColor : this.rightColor).multiplyScalar(brightness);
    }
    const leftSpeed = latest[12]?.value ?? 2;
    const rightSpeed = latest[13]?.value ?? 2;
    const beams = this.beams;
    for (let i = 0; i < beams.length; i++) {
      const b = beams[i] as Beam;
      const speed = b.group === 2 ? leftSpeed : rightSpeed;
      b.mesh.rotation.z = b.start.z + Math.sin(0.35 * speed * t + b.index) * 0.25 * b.side;
    }
    this.ring.rotation.z = this.ringAngle(t);
  }

  // The ring's turn at song time t: the steady turn plus, for each ring event, the extra turn of
  // its first 3 s. The same time gives the same angle however many frames were drawn.
  ringAngle(t: number): number {
    const times = this.ringTimes;
    const end = lowerBound(times, t, plainTime, true);
    const aged = lowerBound(times, t - lightWindow, plainTime, true);
    let recent = 0;
    for (let i = aged; i < end; i++) recent += t - (times[i] as number);
    return ringTurnRate * t + ringKickRate * (aged * lightWindow + recent);
  }

  disposed = false;

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const off of this.unwire.splice(0)) off();
    this.clearTrack();
    this.releaseSpareLabels();
    const geometries = new Set<THREE.BufferGeometry>([
      this.cubeGeometry,
      this.arrowGeometry,
      this.dotGeometry,
      this.bandGeometry,
      this.bombShape,
      this.linkGeometry,
    ]);
    for (const shape of this.wallShapes.values()) geometries.add(shape.box).add(shape.edges);
    const materials = new Set<THREE.Material>([
      ...(Object.values(this.player) as (THREE.Material | THREE.Material[])[]).flat(),
      ...(Object.values(this.hologram) as (THREE.Material | THREE.Material[])[]).flat(),
      ...this.lightMaterials,
      ...this.bandMaterials.values(),
    ]);
    const textures = new Set<THREE.Texture>();
    for (const o of this.staticObjects) {
      o.traverse((x) => {
        const mesh = x as THREE.Mesh;
        if (mesh.geometry) geometries.add(mesh.geometry);
        const mat = mesh.material as THREE.Material | THREE.Material[] | undefined;
        for (const m of Array.isArray(mat) ? mat : mat ? [mat] : []) {
          materials.add(m);
          const map = (m as THREE.SpriteMaterial).map;
          if (map) textures.add(map);
        }
      });
    }
    for (const g of geometries) g.dispose();
    for (const m of materials) m.dispose();
    for (const tex of textures) tex.dispose();
    this.scene.clear();
    this.controls.dispose();
    this.bloom.dispose();
    this.composer.dispose();
    this.renderer.dispose();
  }
}
