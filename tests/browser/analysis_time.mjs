// The time an analysis takes in the browser's worker, measured as the analysis runs seeker: once
// per turn's start, on the record up to that turn's label, in a fresh instance each time, one at
// a time; and the same requests to the native seeker. A measurement that prints numbers, not a
// test:
//   node analysis_time.mjs SITE_DIR NATIVE_BIN RECORD TURNS [DEPTH]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, startBrowser } from './probe.mjs';

const [siteDir, bin, record, turnsArg, depthArg] = process.argv.slice(2);
const turns = Number(turnsArg), depth = String(depthArg || 6);
const lines = fs.readFileSync(record, 'utf8').split('\n').filter((l) => l.trim());
const requests = [];
for (let k = 0; k < turns && 2 + k < lines.length; k++) {
  const label = lines[2 + k].split(/\s+/)[0];
  requests.push({ program: 'seeker', argv: ['-d', depth, '-r', '1', 'site', 'record.txt', 'gamestate.txt'],
                  files: { 'record.txt': lines.slice(0, 2 + k).join('\n') + '\n' + label + '\n',
                           'gamestate.txt': 'tcmove=600\n' } });
}

let native = 0;
for (const q of requests) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'analysis-time-'));
  for (const [n, t] of Object.entries(q.files)) fs.writeFileSync(path.join(dir, n), t);
  const t0 = process.hrtime.bigint();
  const r = spawnSync(path.resolve(bin, 'seeker'), q.argv, { cwd: dir });
  native += Number(process.hrtime.bigint() - t0) / 1e9;
  fs.rmSync(dir, { recursive: true, force: true });
  if (r.status !== 0) throw new Error('native seeker: ' + r.status);
}

const { server, base } = await serveSite(siteDir);
const { page, close } = await startBrowser('analysis-time');
try {
  await page.goto(base + 'replay.html');
  const worker = await page.evaluate(async (qs) => {
    const w = new Worker('bot_worker.js');
    const ask = (q, id) => new Promise((ok) => {
      w.onmessage = (e) => ok(e.data);
      w.postMessage({ id, ...q });
    });
    await ask(qs[0], 0);  // the module fetched and compiled once, as a page's first request does
    const t0 = performance.now();
    for (let i = 0; i < qs.length; i++) {
      const a = await ask(qs[i], i + 1);
      if (a.status !== 0 || !a.stdout.trim() || !a.files['occ.log'])
        throw new Error('worker seeker: ' + a.status + ' ' + a.stderr);
    }
    return (performance.now() - t0) / 1000;
  }, requests);
  console.log(`${requests.length} turns at depth ${depth}: worker ${worker.toFixed(1)} s, ` +
              `native ${native.toFixed(1)} s, load ${os.loadavg()[0].toFixed(1)}`);
} finally {
  await close();
  server.close();
}
