// Renders every NAME.svg in the folder given to NAME.resvg.png with resvg-js at the document's
// own size, on a transparent background, for tests/agreement/resvg_agreement_test.cpp.
//
//   node render.mjs DIR
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Resvg } from '@resvg/resvg-js';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node render.mjs DIR');
  process.exit(2);
}
let count = 0;
for (const name of readdirSync(dir)) {
  if (!name.endsWith('.svg')) continue;
  const svg = readFileSync(join(dir, name));
  // The icons have no text: no fonts to look for.
  const image = new Resvg(svg, { fitTo: { mode: 'original' }, font: { loadSystemFonts: false } })
    .render();
  writeFileSync(join(dir, name.replace(/\.svg$/, '.resvg.png')), image.asPng());
  ++count;
}
console.log(`rendered ${count} documents`);
