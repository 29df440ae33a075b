// The value labels of the mapping controls.
import { layerOrder, type LayerWeights } from '../records';

export interface FocusPreset {
  name: string;
  weights: LayerWeights;
}

// The first preset whose six weights each lie within 0.000001 of the focus; "Custom" otherwise.
export function presetName(focus: Partial<LayerWeights>, presets: readonly FocusPreset[]): string {
  for (const p of presets) {
    if (layerOrder.every((l) => Math.abs((focus[l] ?? 1) - p.weights[l]) < 0.000001)) return p.name;
  }
  return 'Custom';
}

export function formatWeight(w: number): string {
  return w <= 0.001 ? 'off' : `${Math.round(w * 100)}%`;
}

export function percent(v: number): string {
  return `${Math.round(v * 100)}%`;
}

export function wallLabel(v: number): string {
  if (v <= 0.001) return 'Off';
  if (v < 0.3) return 'Few';
  if (v < 0.6) return 'Some';
  if (v < 0.85) return 'Lots';
  return 'Max';
}

export function varietyLabel(v: number): string {
  if (v < 0.2) return 'Steady';
  if (v < 0.5) return 'Some';
  if (v < 0.8) return 'Playful';
  return 'Wild';
}

// Reroll's seed sequence: seed x 48271 modulo 2^31 - 1.
export function nextSeed(seed: number): number {
  return Number((BigInt(seed) * 48271n) % 2147483647n);
}
