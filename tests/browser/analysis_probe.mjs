// The replay page's analysis in headless Chromium, on a page record2html writes for a game
// against roller with seeker's analysis in its data (analysed.mjs), and on the same page without
// one:
//   node analysis_probe.mjs NATIVE_BIN RECORD
// What the page shows is read from its drawing and compared with the analysis it carries: a dot
// on the graph and a badge in the list of turns for each marked turn, the marks' words and the
// counts per side as the data gives them, seeker's move as arrows and its line in words at the
// position shown, a marked turn opened from the list and a position from the graph. Prints
// "ok NAME" or "FAIL NAME: what differs" for each check, then "requests=N errors=N"; exits with 1
// when anything failed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { analysedPage } from './analysed.mjs';
import { startBrowser } from './probe.mjs';

const [bin, record] = process.argv.slice(2);
if (!bin || !record) {
  console.error('usage: node analysis_probe.mjs NATIVE_BIN RECORD');
  process.exit(2);
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'analysis-probe-'));
const analysed = path.join(dir, 'analysed.html'), plain = path.join(dir, 'plain.html');
const analysis = analysedPage(path.resolve(bin), record, analysed);
// The same game's page with no analysis.
if (spawnSync(path.resolve(bin, 'record2html'), [record, plain]).status !== 0)
  throw new Error('record2html failed');

const { page, close } = await startBrowser('analysis-probe', { width: 1280, height: 1300 });
const errors = [], foreign = [];
let failures = 0;
const check = (what, good, detail) => {
  console.log((good ? 'ok ' : 'FAIL ') + what + (good ? '' : ': ' + detail));
  if (!good) failures++;
};
page.on('pageerror', (e) => errors.push(String(e)));
page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
page.on('request', (r) => { if (!r.url().startsWith('file:')) foreign.push(r.url()); });

const marked = analysis.positions.filter((p) => p.mark);
const shown = () => page.evaluate(() => ({
  turn: document.querySelector('#turns li.current')?.dataset.turn,
  suggested: [...document.querySelectorAll('#suggested line')].map(
    (l) => l.dataset.from + '-' + l.dataset.to),
  now: document.getElementById('analysis-now').innerText,
  judged: document.getElementById('analysis-turn').innerText,
  graphNow: document.getElementById('graph-now')?.dataset.index,
}));

try {
  await page.goto(pathToFileURL(analysed).href);
  check('the analysis is shown', await page.isVisible('#analysis'), 'hidden');
  const dots = await page.$$eval('#graph .graph-mark', (d) => d.map((x) => x.dataset.index));
  check('a dot on the graph for each marked turn',
        JSON.stringify(dots) === JSON.stringify(marked.map((p) => String(p.index))),
        JSON.stringify(dots));
  const badges = await page.$$eval('#turns .mark-badge', (b) => b.map((x) => [
    x.closest('li').querySelector('.label').textContent, x.textContent]));
  check('a badge in the list for each marked turn, on the turn played',
        JSON.stringify(badges) === JSON.stringify(marked.map((p) => [p.label, p.mark])),
        JSON.stringify(badges));
  const legend = await page.$$eval('#marks-legend li', (l) => l.map((x) => x.textContent));
  check('the marks in the analysis\'s words',
        JSON.stringify(legend) === JSON.stringify(analysis.marks.map((m) => m.kind + ': ' + m.text)),
        JSON.stringify(legend));
  const counts = await page.$$eval('#mark-counts div', (l) => l.map((x) => x.textContent));
  const wanted = ['white', 'black'].map((side) => side + ': ' + analysis.marks.map(
    (m) => analysis.counts[side][m.kind] + ' ' + m.kind).join(', '));
  check('a count per side', JSON.stringify(counts) === JSON.stringify(wanted),
        JSON.stringify(counts));

  // Every position: seeker's move drawn from it, its words and line.
  let wrong = [];
  for (const p of analysis.positions) {
    await page.evaluate((k) => { location.hash = '#' + k; }, p.index);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    await page.reload();
    const s = await shown();
    const steps = p.steps.map((x) => x.from + '-' + x.to);
    if (JSON.stringify(s.suggested) !== JSON.stringify(steps) || !s.now.includes(p.move) ||
        !s.now.includes('score ' + p.score + ' for white') ||
        !s.now.includes(p.line.join(' / ')) || s.graphNow !== String(p.index))
      wrong.push(p.label + ': ' + JSON.stringify(s));
  }
  check('seeker\'s move, score and line at every position', wrong.length === 0, wrong.join('; '));

  // A marked turn opened from the list: the turn, its loss and its mark's words.
  const m = marked[marked.length - 1];
  await page.click(`#turns li[data-turn="${m.index + 1}"] button`);
  let s = await shown();
  const text = analysis.marks.find((x) => x.kind === m.mark).text;
  check('a marked turn opened from the list', s.turn === String(m.index + 1) &&
        s.judged.includes('lost ' + m.loss) && s.judged.includes(m.mark + ', ' + text),
        JSON.stringify(s));

  // The graph clicked at a position's place goes there.
  const target = analysis.positions[Math.floor(analysis.positions.length / 3)];
  const box = await page.locator('#graph').boundingBox();
  const first = analysis.positions[0].index, last = analysis.positions.at(-1).index;
  const x = 8 / 600 + (1 - 16 / 600) * (target.index - first) / (last - first);
  await page.mouse.click(box.x + box.width * x, box.y + box.height / 2);
  s = await shown();
  check('the graph clicked goes to that position', s.turn === String(target.index),
        JSON.stringify(s));
  await page.uncheck('#show-best');
  s = await shown();
  check('seeker\'s move taken off the board', s.suggested.length === 0, JSON.stringify(s));

  // Without an analysis: nothing of it, and no tools.
  await page.goto(pathToFileURL(plain).href + '#3');
  const none = await page.evaluate(() => ({
    hidden: document.getElementById('analysis').hidden,
    arrows: document.querySelectorAll('#suggested line').length,
    badges: document.querySelectorAll('.mark-badge').length,
    tools: document.getElementById('tools').childElementCount,
  }));
  check('a page without an analysis shows none', none.hidden && !none.arrows && !none.badges &&
        !none.tools, JSON.stringify(none));
} catch (e) {
  console.log('FAIL exception: ' + (e.stack || e));
  failures++;
} finally {
  await close();
  fs.rmSync(dir, { recursive: true, force: true });
}
console.log(`requests=${foreign.length} errors=${errors.length}`);
for (const e of errors) console.log('error ' + e);
process.exit(failures || foreign.length || errors.length ? 1 : 0);
