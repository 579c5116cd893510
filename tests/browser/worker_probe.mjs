// Drives the site's bot worker (bot_worker.js) in headless Chromium and checks that seeker and
// roller answer there exactly as the native programs do:
//   node worker_probe.mjs SITE_DIR NATIVE_BUILD_DIR
//   node worker_probe.mjs --bench RUNS SITE_DIR NATIVE_BUILD_DIR
// SITE_DIR holds bot_worker.js, seeker.js/.wasm and roller.js/.wasm; NATIVE_BUILD_DIR holds
// seeker and roller (in bin/ or itself). Those five files and a page of the probe's own are
// served on 127.0.0.1 by a static file server, in a folder below the server's root (a site may
// be served under any path); nothing else is asked for.
//
// Each request of the probe (the bench records and a few of the tests' records, seeker at fixed
// depths and seeds and roller with seeds and filters, set-ups, a missing record) is given to the
// worker as the harness gives it to a bot (arguments, record file, game-state file) and to the
// native program, in a folder of its own holding the same files. Status, standard output,
// standard error and every file left in the folder must be the same, the times of occ.log's
// progress rows aside. Prints "ok NAME" or "FAIL NAME: what differs" for each, then
// "requests=N errors=N" (requests the server did not expect, script errors); exits with 1 when
// anything failed.
//
// --bench RUNS: instead, seeker -d 10 -r 1 on each bench record, native and in the worker in
// turn, RUNS times (their answers compared all the same); prints the median wall time of each and
// their ratio, per record and in total, the median speed of the depth-10 row (thousands of steps
// a second, from occ.log), the fastest runs, the load average, and the worker's first run (made
// before the browser has optimised the module's code).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import handler from 'serve-handler';
import { serverChecks, startBrowser } from './probe.mjs';

const args = process.argv.slice(2);
let benchRuns = 0;
if (args[0] === '--bench') {
  benchRuns = Number(args[1]);
  args.splice(0, 2);
}
if (args.length !== 2 || (benchRuns !== 0 && !(benchRuns > 0))) {
  console.error('usage: node worker_probe.mjs [--bench RUNS] SITE_DIR NATIVE_BUILD_DIR');
  process.exit(2);
}
const [siteDir, nativeDir] = args;
const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SITE_FILES = ['bot_worker.js', 'seeker.js', 'seeker.wasm', 'roller.js', 'roller.wasm'];
const UNDER = '/games/site/';  // where the site is served

function nativeBot(name) {
  for (const dir of [path.join(nativeDir, 'bin'), nativeDir]) {
    const p = path.resolve(dir, name);
    if (fs.existsSync(p)) return p;
  }
  throw new Error(`no ${name} in ${nativeDir}`);
}
const NATIVE = { seeker: nativeBot('seeker'), roller: nativeBot('roller') };

// Progress rows keep their depth, score and line; elapsed seconds and speed vary run to run
// (as bench/answers.sh strips them).
const stripTimes = (text) =>
  text.replace(/^( {3}--|[ 0-9]{5}) {2}[ 0-9.]{8} {2,}[0-9.]+ {2}/gm, '$1  <time>  <speed>  ');

// The native program run as the harness runs a bot: in a folder holding only `files`.
function runNative({ program, argv, files }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'worker-probe-'));
  try {
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    const started = process.hrtime.bigint();
    const r = spawnSync(NATIVE[program], argv, { cwd: dir, encoding: 'utf8' });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (r.error) throw r.error;
    const left = {};
    for (const name of fs.readdirSync(dir)) left[name] = fs.readFileSync(path.join(dir, name), 'utf8');
    return { status: r.status === null ? 128 + os.constants.signals[r.signal] : r.status,
             stdout: r.stdout, stderr: r.stderr, files: left, seconds };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// What differs between the worker's answer and the native one, or '' when nothing does.
function difference(got, want) {
  if (got.error) return 'the worker answered an error: ' + got.error;
  for (const key of ['status', 'stdout', 'stderr']) {
    if (got[key] !== want[key]) return `${key} ${JSON.stringify(got[key])}, native ${JSON.stringify(want[key])}`;
  }
  const names = (f) => Object.keys(f).sort().join(' ');
  if (names(got.files) !== names(want.files)) return `files ${names(got.files)}, native ${names(want.files)}`;
  for (const name of Object.keys(want.files)) {
    const clean = name === 'occ.log' ? stripTimes : (t) => t;
    const g = clean(got.files[name]), w = clean(want.files[name]);
    if (g !== w) {
      const at = [...w].findIndex((c, i) => c !== g[i]);
      return `${name} differs at ${at}: ${JSON.stringify(g.slice(at, at + 60))}, native ${JSON.stringify(w.slice(at, at + 60))}`;
    }
  }
  return '';
}

const readText = (p) => fs.readFileSync(path.join(source, p), 'utf8');

// The probe's requests: [name, {program, argv, files}].
function requests() {
  const list = [];
  const gamestate = 'tcmove=3\n';
  // Arguments as the harness passes them: the bot's own words, a placeholder, the record and
  // the game-state file.
  const ask = (name, program, own, record, extra = {}) =>
    list.push([name, { program, argv: [...own, 'site', 'record.txt', 'gamestate.txt'],
                       files: { 'record.txt': record, 'gamestate.txt': gamestate, ...extra } }]);
  const records = [
    ...fs.readdirSync(path.join(source, 'bench/records')).sort().map((f) => 'bench/records/' + f),
    'tests/data/search/goal.txt', 'tests/data/search/frozen.txt', 'tests/data/search/midgame_black.txt',
    'tests/data/roller/rich_push.txt',
  ];
  for (const rec of records) {
    const text = readText(rec);
    for (const seed of ['1', '12345']) {
      for (const depth of ['5', '8']) ask(`seeker -d ${depth} -r ${seed} ${rec}`, 'seeker', ['-d', depth, '-r', seed], text);
      for (const flags of [[], ['-np', '-xs', '-ar'], ['-d', '-xn']]) {
        ask(`roller -b ${flags.join(' ')} -r ${seed} ${rec}`.replace(/  +/g, ' '), 'roller', ['-b', ...flags, '-r', seed], text);
      }
    }
  }
  // Set-ups, random (seeker -d 0), from a setup file, and both sides.
  const whiteSetup = readText('tests/data/roller/opening.txt').split('\n')[0];
  for (const [label, record] of [['1w', '1w\n'], ['1b', whiteSetup + '\n1b\n']]) {
    ask(`seeker -d 4 -r 3 set-up ${label}`, 'seeker', ['-d', '4', '-r', '3'], record);
    ask(`seeker -d 0 -r 3 set-up ${label}`, 'seeker', ['-d', '0', '-r', '3'], record);
    ask(`roller -b -r 3 set-up ${label}`, 'roller', ['-b', '-r', '3'], record);
  }
  const setups = 'Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n' +
    'Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Ed2 Me2 Cf2 Dg2 Hh2\n';
  ask('seeker -1 setups.txt -r 5 set-up 1w', 'seeker', ['-1', 'setups.txt', '-d', '4', '-r', '5'], '1w\n', { 'setups.txt': setups });
  // Refusals: no record file, and a record that does not read.
  list.push(['seeker without its record', { program: 'seeker', argv: ['-d', '4', '-r', '1', 'site', 'record.txt'], files: {} }]);
  ask('roller given a broken record', 'roller', ['-b', '-r', '1'], '1w Ra1 Zz9\n1b\n');
  ask('seeker -v', 'seeker', ['-v', '-d', '4', '-r', '1'], readText('bench/records/opening_white.txt'));
  return list;
}

// Serves the site's files and the probe's page, and nothing else.
async function serve() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'worker-site-'));
  const folder = path.join(root, UNDER);
  fs.mkdirSync(folder, { recursive: true });
  for (const f of SITE_FILES) fs.copyFileSync(path.join(siteDir, f), path.join(folder, f));
  fs.writeFileSync(path.join(folder, 'probe.html'),
                   '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><title>worker probe</title>\n');
  const unexpected = [];
  const asked = {};  // path -> times asked for
  const served = new Set(['probe.html', ...SITE_FILES].map((f) => UNDER + f));
  const server = http.createServer((req, res) => {
    const where = new URL(req.url, 'http://x').pathname;
    asked[where] = (asked[where] || 0) + 1;
    if (!served.has(where)) unexpected.push(req.url);
    return handler(req, res, { public: root, cleanUrls: false, directoryListing: false });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => {
    server.close();
    fs.rmSync(root, { recursive: true, force: true });
  };
  return { origin: `http://127.0.0.1:${server.address().port}`, unexpected, asked, close };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// The fastest run of each, the least disturbed by the machine's other work, and their ratio.
const fastest = (native, worker) => {
  const [n, w] = [Math.min(...native), Math.min(...worker)];
  return `   ${n.toFixed(3).padStart(17)} ${w.toFixed(3).padStart(9)} ${(w / n).toFixed(2).padStart(6)}`;
};
const depthRowSpeed = (occ, depth) => {
  const row = occ.split('\n').find((l) => l.trim().split(/ +/)[0] === String(depth));
  return row ? Number(row.trim().split(/ +/)[2]) : NaN;
};

const site = await serve();
const { page, close } = await startBrowser('worker-probe');
const { check, broke, end } = serverChecks(page, site.origin);
let status = 0;
try {
  await page.goto(site.origin + UNDER + 'probe.html');
  await page.evaluate(() => {
    const worker = new Worker('bot_worker.js');
    const waiting = new Map();
    let next = 0;
    worker.onmessage = (e) => {
      waiting.get(e.data.id)(e.data);
      waiting.delete(e.data.id);
    };
    window.ask = (request) => new Promise((resolve) => {
      const id = ++next;
      waiting.set(id, resolve);
      worker.postMessage({ id, ...request });
    });
  });
  const inWorker = (request) => page.evaluate((r) => window.ask(r), request);

  if (benchRuns === 0) {
    const started = Date.now();
    const list = requests();
    for (const [name, request] of list) {
      const got = await inWorker(request);
      const why = difference(got, runNative(request));
      check(name, why === '', why);
      if (got.id === undefined || typeof got.seconds !== 'number') {
        check(name + ': id and seconds', false, JSON.stringify({ id: got.id, seconds: got.seconds }));
      }
    }
    // The contract's error answer, and a worker that still serves after it.
    const bad = await inWorker({ program: 'arena', argv: [], files: {} });
    check('an unknown program answers an error', typeof bad.error === 'string', JSON.stringify(bad));
    // Each program fetched (and compiled) once for all its requests.
    for (const f of ['seeker.wasm', 'roller.wasm']) {
      const n = site.asked[UNDER + f] || 0;
      check(`${f} is fetched once`, n === 1, `${n} times`);
    }
    console.log(`${list.length} requests in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } else {
    const rows = [];
    const total = { native: [], worker: [] };
    const recs = fs.readdirSync(path.join(source, 'bench/records')).sort();
    for (let i = 0; i < benchRuns; ++i) {
      let n = 0, w = 0;
      for (const [k, rec] of recs.entries()) {
        const request = { program: 'seeker', argv: ['-d', '10', '-r', '1', 'site', 'record.txt'],
                          files: { 'record.txt': readText('bench/records/' + rec) } };
        // Alternating, so that a change of the machine's load falls on both.
        const order = i % 2 ? ['worker', 'native'] : ['native', 'worker'];
        const r = {};
        for (const where of order) {
          if (where === 'native') {
            r.native = runNative(request);
          } else {
            const t0 = Date.now();
            r.worker = await inWorker(request);
            r.worker.roundTrip = (Date.now() - t0) / 1000;  // seconds is the worker's own measure
          }
        }
        const why = difference(r.worker, r.native);
        if (why) check(`bench ${rec} run ${i + 1}`, false, why);
        rows[k] ??= { rec, native: [], worker: [], nativeKnps: [], workerKnps: [] };
        rows[k].native.push(r.native.seconds);
        rows[k].worker.push(r.worker.seconds);
        rows[k].nativeKnps.push(depthRowSpeed(r.native.files['occ.log'], 10));
        rows[k].workerKnps.push(depthRowSpeed(r.worker.files['occ.log'], 10));
        n += r.native.seconds;
        w += r.worker.seconds;
      }
      total.native.push(n);
      total.worker.push(w);
    }
    console.log(`seeker -d 10 -r 1, median of ${benchRuns} alternating runs (whole run: native process, worker request;` +
                ` load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')})`);
    console.log('record              native s  worker s  ratio   native kN/s  worker kN/s  ratio   fastest: native s  worker s  ratio');
    for (const r of rows) {
      const [ns, ws, nk, wk] = [median(r.native), median(r.worker), median(r.nativeKnps), median(r.workerKnps)];
      console.log(`${r.rec.padEnd(18)} ${ns.toFixed(3).padStart(9)} ${ws.toFixed(3).padStart(9)} ${(ws / ns).toFixed(2).padStart(6)}` +
                  `   ${nk.toFixed(0).padStart(11)} ${wk.toFixed(0).padStart(12)} ${(nk / wk).toFixed(2).padStart(6)}` +
                  fastest(r.native, r.worker));
    }
    const [ns, ws] = [median(total.native), median(total.worker)];
    console.log(`${'all four'.padEnd(18)} ${ns.toFixed(3).padStart(9)} ${ws.toFixed(3).padStart(9)} ${(ws / ns).toFixed(2).padStart(6)}` +
                ' '.repeat(35) + fastest(total.native, total.worker));
    console.log(`the worker's first run of the four, on code the browser had not optimised yet: ${total.worker[0].toFixed(3)} s`);
  }
} catch (e) {
  broke(e);
}
for (const u of site.unexpected) check('only the site and the probe page are asked for', false, u);
status = end();
await close();
site.close();
process.exit(status);
