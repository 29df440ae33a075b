// Packs PNG files into one Windows icon group (.ico) whose images stay PNG-compressed, as
// Windows Vista and later read them: `node make-ico.mjs OUT.ico IN.png...`. ImageMagick would
// store every image below 256 px as an uncompressed bitmap instead.
import { readFileSync, writeFileSync } from 'node:fs';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const ICONDIR_BYTES = 6;
const ICONDIRENTRY_BYTES = 16;
const RGBA_COLOUR_TYPE = 6;

function pngImage(path) {
  const bytes = readFileSync(path);
  if (bytes.length < 33 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE) || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error(`${path}: not a PNG file`);
  }
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const bitDepth = bytes[24];
  const colourType = bytes[25];
  if (width !== height || width < 1 || width > 256) throw new Error(`${path}: ${width}x${height} is no icon size`);
  // The entry says 32 bits per pixel; anything else would be shown wrongly by some readers.
  if (bitDepth !== 8 || colourType !== RGBA_COLOUR_TYPE) throw new Error(`${path}: not 8-bit RGBA`);
  return { size: width, bytes };
}

const [out, ...inputs] = process.argv.slice(2);
if (!out || inputs.length === 0) {
  console.error('usage: node make-ico.mjs OUT.ico IN.png...');
  process.exit(2);
}
const images = inputs.map(pngImage);
const header = Buffer.alloc(ICONDIR_BYTES + ICONDIRENTRY_BYTES * images.length);
header.writeUInt16LE(0, 0); // reserved
header.writeUInt16LE(1, 2); // 1: icon (2 would be a cursor)
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((image, i) => {
  const at = ICONDIR_BYTES + ICONDIRENTRY_BYTES * i;
  header[at] = image.size % 256; // 0 stands for 256
  header[at + 1] = image.size % 256;
  header[at + 2] = 0; // no palette
  header[at + 3] = 0;
  header.writeUInt16LE(1, at + 4); // colour planes
  header.writeUInt16LE(32, at + 6); // bits per pixel
  header.writeUInt32LE(image.bytes.length, at + 8);
  header.writeUInt32LE(offset, at + 12);
  offset += image.bytes.length;
});
writeFileSync(out, Buffer.concat([header, ...images.map((image) => image.bytes)]));
