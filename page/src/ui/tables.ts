// Colours and labels the page shows for layers, lead groups and section levels.
import type { Layer } from '../records';
import type { IconName } from './icons';

export const layerColors: Record<Layer, string> = {
  kick: '#ff8a3d',
  snare: '#ffd23d',
  hat: '#9df2ff',
  bass: '#5dffa0',
  vocals: '#ff7ad9',
  melody: '#c08bff',
};

export const layerLabels: Record<Layer, string> = {
  kick: 'Kick',
  snare: 'Snare / clap',
  hat: 'Hats',
  bass: 'Bass',
  vocals: 'Vocals / lead',
  melody: 'Melody',
};

export const leadIcons: Record<string, IconName> = {
  vocals: 'mic',
  melody: 'keys',
  drums: 'drum',
  bass: 'guitar',
};

export const levelColors: Record<string, string> = {
  calm: '#1d2b5a',
  mid: '#2b2a6e',
  high: '#4a2477',
  peak: '#6d1f63',
};
