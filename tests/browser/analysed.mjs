// The one place the probes get a game's analysis as the pages carry it (the game data's
// "analysis" object): made by tests/support/analysis_fixture from the built seeker's answers at
// every turn's start, and put into the game data of the page record2html writes. Once record2html
// writes the analysis itself (--analyse DEPTH), analysedPage runs that instead and nothing else
// changes.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.status}\n${r.stderr}`);
  return r.stdout;
}

// The analysis of RECORD at DEPTH and SEED, as a JSON object; bin: the native build's bin folder.
export function analysisOf(bin, record, depth, seed) {
  return JSON.parse(run(path.join(bin, 'analysis_fixture'),
                        [path.join(bin, 'seeker'), record, String(depth), String(seed)]));
}

// Writes the replay page of RECORD with its analysis to PAGE (extra: record2html's options) and
// returns the analysis the page carries.
export function analysedPage(bin, record, page, { depth = 6, seed = 1, extra = [] } = {}) {
  run(path.join(bin, 'record2html'), [...extra, record, page]);
  const analysis = analysisOf(bin, record, depth, seed);
  const html = fs.readFileSync(page, 'utf8');
  const open = '<script type="application/json" id="game-data">';
  const at = html.indexOf(open);
  const end = html.indexOf('</script>', at);
  if (at < 0 || end < 0) throw new Error(`${page}: no game data`);
  const data = JSON.parse(html.slice(at + open.length, end));
  data.analysis = analysis;
  // As the page writer escapes it: no "</" inside a script.
  const text = JSON.stringify(data).replace(/<\//g, '<\\/');
  fs.writeFileSync(page, html.slice(0, at + open.length) + text + html.slice(end));
  return analysis;
}
