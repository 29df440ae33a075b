// Bundles the page into ONE self-contained HTML file: style and fonts, the page programme, the
// worker's programme and the core's WebAssembly, all inline, so the file works from the host,
// from any web server and straight from disk, and never asks anything of the network.
//
// The encoder module (libvorbis) goes inside the worker's programme only: the page's thread
// never starts it.
//
// usage: node page/build.mjs [--core build/wasm/notewright_core.js]
//                            [--encoder build/wasm/notewright_encoder.js] [--out build/page/notewright.html]
import { build } from 'esbuild';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const args = Object.fromEntries(process.argv.slice(2).flatMap((a, i, all) => (a.startsWith('--') ? [[a.slice(2), all[i + 1]]] : [])));
const corePath = resolve(args.core ?? join(root, 'build/wasm/notewright_core.js'));
const encoderPath = resolve(args.encoder ?? join(dirname(corePath), 'notewright_encoder.js'));
const outPath = resolve(args.out ?? join(root, 'build/page/notewright.html'));
const require = createRequire(import.meta.url);

// Latin subsets of the two families, in the weights the style sheet uses.
const fonts = [
  ['Space Grotesk', '@fontsource/space-grotesk', 'space-grotesk', [400, 500, 700]],
  ['JetBrains Mono', '@fontsource/jetbrains-mono', 'jetbrains-mono', [400, 600]],
];

function fontFaces() {
  const rules = [];
  for (const [family, pkg, stem, weights] of fonts) {
    const dir = dirname(require.resolve(`${pkg}/package.json`));
    for (const w of weights) {
      const data = readFileSync(join(dir, 'files', `${stem}-latin-${w}-normal.woff2`)).toString('base64');
      rules.push(
        `@font-face{font-family:"${family}";font-style:normal;font-weight:${w};font-display:swap;` + `src:url(data:font/woff2;base64,${data}) format("woff2")}`,
      );
    }
  }
  return rules.join('\n');
}

// Inline scripts end at the first "</script"; the texts of the bundle must never contain it.
function scriptSafe(js) {
  return js.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');
}

async function bundle(entry, plugins = []) {
  const r = await build({
    entryPoints: [join(here, entry)],
    bundle: true,
    write: false,
    format: 'iife',
    target: ['chrome100', 'safari15'],
    minify: true,
    legalComments: 'none',
    plugins,
    logLevel: 'warning',
  });
  return r.outputFiles[0].text;
}

function textModule(name, text) {
  return {
    name,
    setup(b) {
      b.onResolve({ filter: new RegExp(`^${name}$`) }, () => ({ path: name, namespace: 'nw-text' }));
      b.onLoad({ filter: /.*/, namespace: 'nw-text' }, (a) => (a.path === name ? { contents: text, loader: 'text' } : undefined));
    },
  };
}

const coreSource = readFileSync(corePath, 'utf8');
const encoderSource = readFileSync(encoderPath, 'utf8');
const workerSource = await bundle('src/worker/worker.ts', [textModule('nw:encoder-source', encoderSource)]);
const pageScript = await bundle('src/main.ts', [textModule('nw:core-source', coreSource), textModule('nw:worker-source', workerSource)]);
const style = readFileSync(join(here, 'src/style.css'), 'utf8').replace('/*@FONTS@*/', fontFaces());
const html = readFileSync(join(here, 'src/index.html'), 'utf8')
  .replace('/*@STYLE@*/', () => style)
  .replace('/*@SCRIPT@*/', () => scriptSafe(pageScript));

mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(`${outPath}.tmp`, html);
renameSync(`${outPath}.tmp`, outPath);
console.log(`page: ${outPath} (${(html.length / 1024 / 1024).toFixed(2)} MB)`);
