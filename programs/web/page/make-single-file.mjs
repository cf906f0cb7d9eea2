// Writes one self-contained HTML file holding the page, the engine and a
// production, which plays when opened from disk with no server:
//   node make-single-file.mjs [-C DIR] OUT.html
// The page and the engine are those beside this script; the production is
// nivale.plg, nivale.dat and nivale.xm in DIR (default: beside this script).
// Outputs follow the tools' rules: a regular file appears only when complete
// (written under a temporary name beside it and renamed, its permissions
// kept), a symbolic link is written through to its file and stays a link, a
// FIFO or character device is written straight into; never over one of its
// inputs. Every failure is one line "make-single-file: ..." and status 1
// (2 for a usage error).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { singleFilePage } from './single_file.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kProduction = ['nivale.plg', 'nivale.dat', 'nivale.xm'];
// The page holds every input as base64 text inside one string, and a
// browser's longest string is 2^29 - 24 characters (Chromium's; others allow
// more): 256 MiB of inputs make 342 MiB of text, which leaves room for the
// page around it.
const kMaxInputBytes = 256 * 1024 * 1024;
const kChunk = 1 << 24;

class Refusal extends Error {}
const refuse = (text) => { throw new Refusal(text); };

function quit(text, status = 1) {
  console.error(`make-single-file: ${text}`);
  process.exit(status);
}

// A system error as a line: "PATH: what happened".
function said(file, e) {
  if (e instanceof Refusal) return e.message;
  const what = { ENOENT: 'not found', EACCES: 'permission denied', ENOTDIR: 'a folder on the way is not a folder',
                 ELOOP: 'symbolic links in a loop', ENOSPC: 'no space left on the device', EPIPE: 'the reader went away',
                 EISDIR: 'is a directory', EROFS: 'on a read-only file system' }[e.code];
  return `${file}: ${what || e.message}`;
}

// Reads a regular file whole, its size known first: a directory, a FIFO or a
// device is refused (opened without blocking, checked as opened).
function readInput(file, budget) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
    const st = fs.fstatSync(fd);
    if (st.isDirectory()) refuse(`${file}: is a directory`);
    if (!st.isFile()) refuse(`${file}: is not a regular file`);
    if (st.size > budget.left) {
      refuse(`${file}: ${st.size} bytes; the inputs of one page hold at most ${kMaxInputBytes} bytes together ` +
             '(a browser holds the page as one string)');
    }
    budget.left -= st.size;
    const data = Buffer.alloc(st.size);
    for (let done = 0; done < st.size;) {
      const n = fs.readSync(fd, data, done, Math.min(kChunk, st.size - done), done);
      if (n === 0) refuse(`${file}: changed while it was read`);
      done += n;
    }
    return data;
  } catch (e) {
    refuse(said(file, e));
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Where OUT goes: the file itself, or the file its links lead to; streamed
// for a FIFO or a character device; refused for anything else that is there.
function outputPlace(out, shown) {
  let st;
  try {
    st = fs.lstatSync(out);
  } catch (e) {
    if (e.code === 'ENOENT') return { path: out, streamed: false, stat: null };
    refuse(said(shown, e));
  }
  let place = out;
  if (st.isSymbolicLink()) {
    try {
      st = fs.statSync(out);
      // A file is replaced where the links lead; a device or FIFO is opened
      // through the links (/dev/stdout leads to a pipe that has no path).
      if (st.isFile()) place = fs.realpathSync(out);
    } catch (e) {
      if (e.code === 'ENOENT') refuse(`${shown}: is a symbolic link to nothing (${fs.readlinkSync(out)}); not written`);
      if (e.code === 'ELOOP') refuse(`${shown}: symbolic links in a loop; not written`);
      refuse(said(shown, e));
    }
  }
  if (st.isDirectory()) refuse(`${shown}: is a directory`);
  if (st.isFIFO() || st.isCharacterDevice()) return { path: place, streamed: true, stat: st };
  if (st.isBlockDevice()) refuse(`${shown}: is a block device; not written`);
  if (!st.isFile()) refuse(`${shown}: is not a file to write (a socket?); not written`);
  if ((st.mode & 0o222) === 0) refuse(`${shown}: is read-only; not replaced`);
  return { path: place, streamed: false, stat: st };
}

let temporary = null;  // removed on any failure or interruption
function cleanUp() {
  if (temporary) fs.rmSync(temporary, { force: true });
  temporary = null;
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    cleanUp();
    quit(`interrupted; ${process.argv.at(-1)} not written`);
  });
}

async function writeAll(handle, data) {
  for (let done = 0; done < data.length;) {
    const { bytesWritten } = await handle.write(data, done, Math.min(kChunk, data.length - done));
    done += bytesWritten;
  }
}

async function writeOutput(place, shown, data) {
  if (place.streamed) {
    // No temporary name and no rename: the bytes go to the reader as written.
    const handle = await fs.promises.open(place.path, fs.constants.O_WRONLY | fs.constants.O_NOCTTY);
    try {
      await writeAll(handle, data);
    } finally {
      await handle.close();
    }
    return;
  }
  const dir = path.dirname(place.path);
  const mode = place.stat ? place.stat.mode & 0o7777 : 0o666 & ~process.umask();
  const name = path.join(dir, `.${path.basename(place.path)}.part-${process.pid}-${Date.now().toString(36)}`);
  const handle = await fs.promises.open(name, 'wx', 0o600);
  temporary = name;
  try {
    await writeAll(handle, data);
    // The file replaced keeps its owner where that is allowed, and its permissions.
    if (place.stat) await handle.chown(place.stat.uid, place.stat.gid).catch(() => {});
    await handle.chmod(mode);
  } finally {
    await handle.close();
  }
  fs.renameSync(name, place.path);
  temporary = null;
}

async function main() {
  const args = process.argv.slice(2);
  if (args.includes('--help') || args.includes('-h')) {
    console.log('usage: node make-single-file.mjs [-C DIR] OUT.html\n\n' +
                'Writes OUT.html: the page, the engine and the production in DIR (nivale.plg,\n' +
                'nivale.dat, nivale.xm; default: beside this script), playing from disk.\n' +
                `The inputs together hold at most ${kMaxInputBytes} bytes. OUT.html is written under a\n` +
                'temporary name and renamed when complete; a link is written through to its\n' +
                'file, a FIFO or character device straight into.');
    process.exit(0);
  }
  let dir = here;
  if (args[0] === '-C') {
    if (args.length < 2) quit('-C wants a folder', 2);
    dir = args[1];
    args.splice(0, 2);
  }
  if (args.length !== 1) quit('usage: node make-single-file.mjs [-C DIR] OUT.html', 2);
  const shown = args[0];
  const out = path.resolve(shown);

  const inputs = ['index.html', 'page.js', 'kestrin.js', 'audio_worklet.js', 'kestrin.wasm'].map((f) => path.join(here, f))
    .concat(kProduction.map((f) => path.join(dir, f)));
  const place = outputPlace(out, shown);
  // Never over an input, whatever name reaches it (a link, a hard link).
  if (place.stat) {
    for (const file of inputs) {
      let st = null;
      try { st = fs.statSync(file); } catch (e) { /* reported when read */ }
      if (st && st.dev === place.stat.dev && st.ino === place.stat.ino) {
        refuse(`${shown}: is an input of this run (${file}); not written`);
      }
    }
  }
  const budget = { left: kMaxInputBytes };
  const [page, script, engine, worklet, wasm, ...production] = inputs.map((file) => readInput(file, budget));

  const held = { engine: wasm.toString('base64'), files: {} };
  kProduction.forEach((name, i) => { held.files[name] = production[i].toString('base64'); });
  const html = singleFilePage(page.toString('utf8'), script.toString('utf8'), engine.toString('utf8'),
                             worklet.toString('utf8'), held);
  if (html === null) refuse(`${inputs[0]}: no script tags to fill`);
  try {
    await writeOutput(place, shown, Buffer.from(html, 'utf8'));
  } catch (e) {
    cleanUp();
    refuse(said(shown, e));
  }
}

try {
  await main();
} catch (e) {
  cleanUp();
  // A refusal or a system error is its own line; anything else (memory, a
  // fault of this script) still one line, never a stack trace.
  quit(e instanceof Refusal ? e.message : String((e && e.message) || e));
}
