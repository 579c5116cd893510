// The one place the probes get a game's analysis as the pages carry it (the game data's
// "analysis" object): the page record2html writes with --analyse DEPTH.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.status}\n${r.stderr}`);
  return r.stdout;
}

const OPEN = '<script type="application/json" id="game-data">';
function dataOf(page) {
  const html = fs.readFileSync(page, 'utf8');
  const at = html.indexOf(OPEN);
  const end = html.indexOf('</script>', at);
  if (at < 0 || end < 0) throw new Error(`${page}: no game data`);
  return { html, at: at + OPEN.length, end, data: JSON.parse(html.slice(at + OPEN.length, end)) };
}

// Writes the replay page of RECORD with its analysis at DEPTH and SEED to PAGE (extra:
// record2html's options) and returns the analysis the page carries; bin: the native build's bin
// folder.
export function analysedPage(bin, record, page, { depth = 6, seed = 1, extra = [] } = {}) {
  run(path.join(bin, 'record2html'), [...extra, '--analyse', String(depth), '--seed',
                                      String(seed), record, page]);
  return dataOf(page).data.analysis;
}

// The analysis of RECORD at DEPTH and SEED the native seeker's answers make, as a JSON object.
export function analysisOf(bin, record, depth, seed) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'analysed-'));
  try {
    return analysedPage(bin, record, path.join(dir, 'page.html'), { depth, seed });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
