// The preview's colours, note directions, model layout, the hologram shader and text sprites.
import * as THREE from 'three';
import { drawIcon, type IconName } from '../ui/icons';

export const colors = {
  left: '#ff2a55',
  right: '#1f8fff',
  cyan: '#38e8ff',
  pink: '#ff3d9a',
} as const;

export const holoLevelColors: Record<string, string> = {
  calm: '#2a4bff',
  mid: '#6a4bff',
  high: '#c03dff',
  peak: '#ff3d9a',
};
export const otherLevelColor = '#6a4bff';

// Rotation about z by cut direction; the unrotated arrow points down (direction 1).
export function directionAngle(dir: number): number {
  switch (dir) {
    case 0:
      return Math.PI;
    case 1:
      return 0;
    case 2:
      return -Math.PI / 2;
    case 3:
      return Math.PI / 2;
    case 4:
      return (-3 * Math.PI) / 4;
    case 5:
      return (3 * Math.PI) / 4;
    case 6:
      return -Math.PI / 4;
    case 7:
      return Math.PI / 4;
    default:
      return 0;
  }
}

// The hologram model: its size, its speed in units per second, the seconds it shows ahead of
// and behind the playhead, and the height of its floor above the pedestal's base.
export const holoLayout = { scale: 0.42, Z: 1.4, ahead: 9, back: 2, y: 1.2 } as const;

// Play grid: column pitch, row pitch and the bottom row's height.
export const grid = { col: 0.6, row: 0.55, base: 0.3, cube: 0.44 } as const;
export const noteX = (col: number) => (col - 1.5) * grid.col;
export const noteY = (row: number) => grid.base + grid.row * row;

const vertex = /* glsl */ `
#include <clipping_planes_pars_vertex>
varying vec3 vP;
varying vec3 vN;
varying vec3 vV;
void main() {
  #include <begin_vertex>
  vec4 world = modelMatrix * vec4(transformed, 1.0);
  vP = world.xyz;
  vN = normalize(mat3(modelMatrix) * normal);
  vV = cameraPosition - world.xyz;
  #include <project_vertex>
  #include <clipping_planes_vertex>
}`;

const fragment = /* glsl */ `
#include <clipping_planes_pars_fragment>
uniform vec3 color;
uniform float time;
uniform float opacity;
varying vec3 vP;
varying vec3 vN;
varying vec3 vV;
void main() {
  #include <clipping_planes_fragment>
  vec3 N = normalize(vN);
  vec3 V = normalize(vV);
  float f = pow(1.0 - abs(dot(N, V)), 2.2);
  float s = 0.55 + 0.45 * sin(260.0 * vP.y - 7.0 * time);
  float k = 0.92 + 0.08 * sin(37.0 * time + 13.0 * vP.x);
  float alpha = (0.18 + 1.1 * f) * s * k * opacity;
  gl_FragColor = vec4(color * (0.7 + 1.6 * f), alpha);
}`;

export type HologramMaterial = THREE.ShaderMaterial & {
  uniforms: { color: { value: THREE.Color }; time: { value: number }; opacity: { value: number } };
};

// A see-through, glowing surface: brighter at grazing angles, with moving scan lines.
export function hologramMaterial(color: THREE.ColorRepresentation, opacity = 1): HologramMaterial {
  return new THREE.ShaderMaterial({
    uniforms: {
      color: { value: new THREE.Color(color) },
      time: { value: 0 },
      opacity: { value: opacity },
    },
    vertexShader: vertex,
    fragmentShader: fragment,
    transparent: true,
    blending: THREE.AdditiveBlending,
    depthWrite: false,
    side: THREE.DoubleSide,
    clipping: true,
  }) as HologramMaterial;
}

// A glowing one-line label as a sprite, after a drawn icon when one is given; its texture and
// material are the caller's to dispose.
export function textSprite(text: string, color: string, lead?: IconName): THREE.Sprite {
  const canvas = document.createElement('canvas');
  canvas.width = 512;
  canvas.height = 96;
  const ctx = canvas.getContext('2d');
  if (ctx) {
    ctx.font = '600 52px "JetBrains Mono", monospace';
    ctx.fillStyle = color;
    ctx.shadowColor = color;
    ctx.shadowBlur = 16;
    if (lead) drawIcon(ctx, lead, 8, 26, 44, color);
    ctx.fillText(text, lead ? 64 : 8, 66);
  }
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  const material = new THREE.SpriteMaterial({
    map: texture,
    blending: THREE.AdditiveBlending,
    transparent: true,
    depthWrite: false,
  });
  const sprite = new THREE.Sprite(material);
  sprite.scale.set(2.4, 0.45, 1);
  return sprite;
}
