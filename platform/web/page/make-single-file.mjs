// Writes one self-contained HTML file holding the page, the engine and a
// production, which plays when opened from disk with no server:
//   node make-single-file.mjs [-C DIR] OUT.html
// The page and the engine are those beside this script; the production is
// nivale.plg, nivale.dat and nivale.xm in DIR (default: beside this script).
// OUT.html appears only when complete, and never over one of its inputs.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const kProduction = ['nivale.plg', 'nivale.dat', 'nivale.xm'];

function quit(text, status = 1) {
  console.error(`make-single-file: ${text}`);
  process.exit(status);
}

const args = process.argv.slice(2);
if (args.includes('--help') || args.includes('-h')) {
  console.log('usage: node make-single-file.mjs [-C DIR] OUT.html\n\n' +
              'Writes OUT.html: the page, the engine and the production in DIR (nivale.plg,\n' +
              'nivale.dat, nivale.xm; default: beside this script), playing from disk.');
  process.exit(0);
}
let dir = here;
if (args[0] === '-C') {
  if (args.length < 2) quit('-C wants a folder', 2);
  dir = args[1];
  args.splice(0, 2);
}
if (args.length !== 1) quit('usage: node make-single-file.mjs [-C DIR] OUT.html', 2);
const out = path.resolve(args[0]);

const inputs = ['index.html', 'page.js', 'kestrin.js', 'kestrin.wasm'].map((f) => path.join(here, f))
  .concat(kProduction.map((f) => path.join(dir, f)));
function read(file) {
  try {
    const st = fs.statSync(file);
    if (!st.isFile()) quit(`${file}: not a regular file`);
    return fs.readFileSync(file);
  } catch (e) {
    quit(`${file}: ${e.code === 'ENOENT' ? 'not found' : e.message}`);
  }
}
for (const file of inputs) {
  let same = false;
  try { same = fs.realpathSync(file) === fs.realpathSync(out); } catch (e) { /* OUT not there yet */ }
  if (same) quit(`${args[0]} is one of the inputs; not written`);
}
const [page, script, engine, wasm, ...production] = inputs.map(read);

// Inline scripts end at the first "</script"; none may hold one.
const inlineScript = (code) => `<script>${code.toString('utf8').replace(/<\/script/gi, '<\\/script')}</script>`;
const held = { engine: wasm.toString('base64'), files: {} };
kProduction.forEach((name, i) => { held.files[name] = production[i].toString('base64'); });
let html = page.toString('utf8');
const pageTag = '<script src="page.js"></script>', engineTag = '<script src="kestrin.js"></script>';
if (!html.includes(pageTag) || !html.includes(engineTag)) quit(`${inputs[0]}: no script tags to fill`);
html = html.replace(pageTag, () => `<script>window.kestrinInline = ${JSON.stringify(held)};</script>\n` + inlineScript(script))
  .replace(engineTag, () => inlineScript(engine));

const temporary = path.join(path.dirname(out), `.${path.basename(out)}.${process.pid}.tmp`);
try {
  fs.writeFileSync(temporary, html);
  fs.renameSync(temporary, out);
} catch (e) {
  fs.rmSync(temporary, { force: true });
  quit(`${args[0]}: ${e.message}`);
}
