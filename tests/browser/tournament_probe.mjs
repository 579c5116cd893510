// Checks in headless Chromium the tournament's page (index.html in arena's output folder) while
// a tournament runs and after it has ended:
//   node tournament_probe.mjs BIN_DIR
// BIN_DIR holds arena, roller and record2html. The probe plays a short tournament of two rollers
// slowed down to a few moves a second, serves the output folder on 127.0.0.1 with a static file
// server, and opens the page as a person would: a game being played moves on its board and the
// standings change without a reload; a finished game replays from the archive with the boards
// record2html's page of the same game shows; opened as a file once the tournament has ended,
// the page shows the final state. With --pages --analyse, once the games are played arena
// analyses each one: the served page's list then gives each game's marks per side in the
// analysis's words and links the game's own page, which shows the analysis; a game replayed in
// place shows the score graph, its marks on the turns, and seeker's view of the position picked
// on the graph. Prints "ok NAME" or "FAIL NAME: what differs" for each check,
// then "requests=N errors=N"; the exit status is 1 when anything failed.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import handler from 'serve-handler';
import { serverChecks, startBrowser } from './probe.mjs';

const [binDir] = process.argv.slice(2);
if (!binDir) {
  console.error('usage: node tournament_probe.mjs BIN_DIR');
  process.exit(1);
}
const bin = (name) => path.resolve(binDir, name);
const GAMES = 6;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tournament-probe-'));
const out = path.join(work, 't');
let arena = null;
const cleanUp = () => {
  if (arena && arena.exitCode === null) arena.kill('SIGKILL');
  fs.rmSync(work, { recursive: true, force: true });
};
setTimeout(() => {
  console.log('FAIL the probe took over three minutes');
  cleanUp();
  process.exit(1);
}, 180000).unref();

// Two rollers a tenth of a second a move: a game of 40 turns lasts a few seconds.
const slow = path.join(work, 'slow_roller.sh');
fs.writeFileSync(slow, '#!/bin/sh\nsleep 0.1\nexec ' + bin('roller') + ' "$@"\n', { mode: 0o755 });
let arenaOut = '';
arena = spawn(bin('arena'), ['--games', String(GAMES), '--jobs', '2', '--max-turns', '40',
                             '--seed', '7', '--sprt', '0', '200', '--pages', '--analyse', '4',
                             '--out', out,
                             slow + ' -b -r {seed}', slow + ' -b -r {seed}'],
              { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
arena.stdout.on('data', (d) => { arenaOut += d; });
arena.stderr.on('data', (d) => { arenaOut += d; });
const arenaEnded = new Promise((ok) => arena.on('exit', (code) => ok(code)));

// The output folder as any static file server gives it; "/" is the folder's index.html.
const missing = [];
const server = http.createServer((req, res) => {
  if (req.url === '/' || req.url.startsWith('/?')) req.url = '/index.html';
  res.on('finish', () => { if (res.statusCode === 404) missing.push(req.url); });
  handler(req, res, { public: out, cleanUrls: false, directoryListing: false });
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = 'http://127.0.0.1:' + server.address().port;

const until = async (what, test, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error('waited ' + ms + ' ms for ' + what);
    await new Promise((ok) => setTimeout(ok, 100));
  }
};

const { page, close } = await startBrowser('tournament-probe');
const { check, broke, end } = serverChecks(page, origin);
// The board a page draws in the svg `selector`, as 64 letters from a8 to h1.
const drawn = (selector) => page.evaluate((sel) => {
  const board = Array(64).fill('-');
  for (const p of document.querySelectorAll(sel + ' .piece')) {
    const sq = p.getAttribute('data-sq');
    board['abcdefgh'.indexOf(sq[0]) + 8 * '87654321'.indexOf(sq[1])] = p.getAttribute('data-piece');
  }
  return board.join('');
}, selector);
const progress = () => page.locator('#progress').textContent();
const finishedNow = async () => Number(((await progress()) || '').split(' ')[0]);

try {
  await until('the page', () => fs.existsSync(path.join(out, 'index.html')), 20000);
  check('arena says how to serve the page', /python3 -m http\.server .*-d .*\/t 8000/.test(arenaOut),
        arenaOut);

  // 1. Served while it runs: a game being played moves on its board without a reload.
  await page.goto(origin + '/');
  await page.evaluate(() => { window.sameDocument = true; });
  const firstGame = await until('a board of a game being played', async () =>
    (await page.locator('#running .running-game .piece').count()) > 0 &&
    page.locator('#running .running-game').first().getAttribute('data-game'), 30000);
  const boardOf = '#running .running-game[data-game="' + firstGame + '"] svg';
  const before = await drawn(boardOf);
  let moved = false;
  try {
    await until('a move on the board', async () => {
      const still = await page.locator(boardOf).count();
      return still === 0 || (await drawn(boardOf)) !== before;
    }, 15000);
    moved = (await page.locator(boardOf).count()) > 0;
  } catch (e) { /* checked below */ }
  check('a running game\'s board changes', moved, 'the board of game ' + firstGame + ' stayed');

  // 2. The standings change as games finish.
  const standingsBefore = await page.locator('#standings tbody').textContent();
  const doneBefore = await finishedNow();
  await until('a finished game', async () => (await finishedNow()) > doneBefore, 60000);
  const standingsAfter = await page.locator('#standings tbody').textContent();
  check('the standings change without a reload', standingsAfter !== standingsBefore &&
        (await page.evaluate(() => window.sameDocument === true)), standingsBefore + ' / ' + standingsAfter);

  // 3. A finished game replays from the archive: every turn's board as record2html's page of the
  // same game shows it.
  const row = page.locator('#games tbody tr').first();
  const game = Number(await row.getAttribute('data-game'));
  await row.click();
  await page.waitForSelector('#replay:not([hidden])');
  await until('the replay', async () => /^Turn 0 of \d+/.test((await page.locator('#status').textContent()) || ''), 10000);
  const pageFile = path.join(work, 'game.html');
  const made = spawnSync(bin('record2html'), ['--from-archive', path.join(out, 'games.jsonl'),
                                             '--game', String(game), '--page', pageFile]);
  check('record2html makes the page of the archived game', made.status === 0, String(made.stderr));
  const html = fs.readFileSync(pageFile, 'utf8');
  const data = html.slice(html.indexOf('id="game-data">') + 15);
  const G = JSON.parse(data.slice(0, data.indexOf('</script>')));
  const boards = [G.start, ...G.turns.map((t) => t.board)];
  const shown = [];
  for (let k = 0; k < boards.length; k++) {
    shown.push(await drawn('#board'));
    if (k + 1 < boards.length) await page.click('#next');
  }
  const wrong = boards.findIndex((b, k) => b !== shown[k]);
  check('the replay of game ' + game + ' shows every board of its ' + G.turns.length + ' turns',
        wrong < 0 && boards.length > 1, 'turn ' + wrong + ': ' + shown[wrong] + ' instead of ' + boards[wrong]);
  const outcome = await page.locator('#result').textContent();
  check('the replay says how the game ended', outcome === G.result, outcome + ' instead of ' + G.result);

  // 4. The tournament ends: opened as a file, the page shows the final state.
  const code = await arenaEnded;
  check('the tournament ends', code === 0, 'exit status ' + code + '\n' + arenaOut);

  // 5. The analysis arena made after the games, as the served page shows it without a reload.
  await until('the ended tournament on the served page',
              async () => /the tournament has ended/.test((await progress()) || ''), 15000);
  const status = JSON.parse(fs.readFileSync(path.join(out, 'status.json'), 'utf8'));
  const analyses = status.analyses || {};
  check('arena analysed every game', Object.keys(analyses).length === GAMES,
        Object.keys(analyses).join(' '));
  // Each game's cell in the list: per side, its element's text and title; and the page link.
  const cells = await page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('#games tbody tr')].map((tr) => [tr.dataset.game, {
      sides: Object.fromEntries([...tr.querySelectorAll('.marks [data-side]')]
        .map((d) => [d.dataset.side, { text: d.textContent, title: d.title }])),
      page: tr.querySelector('a.game-page') && tr.querySelector('a.game-page').getAttribute('href'),
    }])));
  const saysMarks = Object.entries(analyses).flatMap(([g, a]) => ['white', 'black'].flatMap((side) => {
    const got = (cells[g] || { sides: {} }).sides[side];
    if (!got) return ['game ' + g + ' says nothing of ' + side];
    return a.marks.filter((m) => !new RegExp('(^|\\D)' + ((a.counts[side] || {})[m.kind] || 0) +
                                             ' ' + m.kind + '\\b').test(got.text) ||
                                 !got.title.includes(m.text))
      .map((m) => 'game ' + g + ', ' + side + ': "' + got.text + '" (' + got.title + ') for ' +
                  JSON.stringify(a.counts[side]) + ' ' + m.kind);
  }));
  check('the list gives each analysed game\'s marks per side in the analysis\'s words',
        saysMarks.length === 0, saysMarks.join('; '));
  const marked = Object.keys(analyses).find((g) => analyses[g].positions.some((p) => p.mark));
  check('a game has a marked turn to look at', marked !== undefined, 'no mark in any game');
  const A = analyses[marked || Object.keys(analyses)[0]];
  const g0 = marked || Object.keys(analyses)[0];

  // The game's own page, linked from the list (followed below on the page opened as a file).
  const href = cells[g0] && cells[g0].page;
  check('the list links the game\'s own page', !!href && fs.existsSync(path.join(out, href || '-')),
        href);

  // Replayed in place: the graph, the marks on the turns, and seeker's view of a position.
  await page.locator('#games tbody tr[data-game="' + g0 + '"]').click();
  await until('the analysis of the game in place', () => page.locator('#analysis').isVisible(), 10000);
  const N = await page.locator('#turns li').count() - 1;
  const listed = await page.evaluate(() => [...document.querySelectorAll('#turns li')].map((li) => ({
    turn: Number(li.dataset.turn), label: li.querySelector('.label').textContent,
    text: li.querySelector('.text').textContent,
    mark: li.querySelector('.mark-badge') ? li.querySelector('.mark-badge').textContent : '' })));
  const astray = A.positions.filter((p) => p.index < N && (
    listed[p.index + 1].label !== p.label || (p.played && listed[p.index + 1].text !== p.played) ||
    listed[p.index + 1].mark !== p.mark));
  check('each turn of the list is the one the analysis judged, with its mark',
        astray.length === 0 && A.positions.length >= N,
        astray.map((p) => p.label + ' at ' + p.index + ': ' + JSON.stringify(listed[p.index + 1])).join('; '));
  const dots = await page.evaluate(() => [...document.querySelectorAll('#graph circle.graph-mark')]
    .map((c) => Number(c.dataset.index)));
  const marks = A.positions.filter((p) => p.mark).map((p) => p.index);
  check('the graph is drawn with a dot per marked turn',
        (await page.locator('#graph .graph-line').count()) === 1 &&
        JSON.stringify(dots) === JSON.stringify(marks), dots + ' for ' + marks);
  const legend = (await page.locator('#marks-legend').textContent()) || '';
  check('the marks are named in the analysis\'s words', A.marks.every((m) => legend.includes(m.text)),
        legend);
  if (marks.length) {
    const p = A.positions.find((q) => q.index === marks[0]);
    await page.locator('#graph circle.graph-mark[data-index="' + p.index + '"]').click();
    const status = (await page.locator('#status').textContent()) || '';
    const now = (await page.locator('#analysis-now').textContent()) || '';
    const arrows = await page.locator('#board #suggested line.arrow').count();
    check('a click on the graph goes to that position', status.startsWith('Turn ' + p.index + ' of ') &&
          (await page.locator('#graph-now').getAttribute('data-index')) === String(p.index), status);
    check('seeker\'s view of the position is shown: its score, move and arrows',
          now.includes(p.label) && now.includes(String(p.score)) && now.includes(p.move) &&
          arrows === p.steps.length, now + ' with ' + arrows + ' arrows for ' + JSON.stringify(p.steps));
  }
  await page.screenshot({ path: path.join(os.tmpdir(), 'tournament-probe-analysis.png'), fullPage: true });
  const fileOnly = await startBrowser('tournament-probe-file');
  const local = fileOnly.page;
  const errors = [];
  local.on('pageerror', (e) => errors.push(String(e)));
  await local.goto('file://' + path.join(out, 'index.html'));
  const finalText = await local.locator('#progress').textContent();
  check('opened as a file, the page shows the ended tournament',
        finalText.startsWith(GAMES + ' of ' + GAMES + ' games finished; the tournament has ended'), finalText);
  const points = await local.evaluate(() => [...document.querySelectorAll('#standings tbody tr')]
    .reduce((sum, tr) => sum + Number(tr.children[2].textContent.split('/')[0]), 0));
  check('its standings hold every game', points === GAMES, points);
  check('its list holds every game', (await local.locator('#games tbody tr').count()) === GAMES,
        await local.locator('#games tbody tr').count());
  check('no game is shown as being played', (await local.locator('#running .running-game').count()) === 0,
        await local.locator('#running').textContent());
  check('the sequential test is drawn', (await local.locator('#sprt-chart polyline').count()) > 0, 'no chart');
  check('the page opened as a file has no script error', errors.length === 0, errors.join('; '));
  await local.screenshot({ path: path.join(os.tmpdir(), 'tournament-probe.png'), fullPage: true });
  // The link of an analysed game leads to its own page, which shows the same analysis.
  if (href) {
    await local.locator('#games tbody tr[data-game="' + g0 + '"] a.game-page').click();
    await until('the game\'s own page', () => new URL(local.url()).pathname.endsWith('/' + href) &&
                local.evaluate(() => !!document.getElementById('game-data')), 10000);
    const ownData = await local.evaluate(() => JSON.parse(document.getElementById('game-data').textContent));
    check('the game\'s page carries its analysis', JSON.stringify(ownData.analysis) === JSON.stringify(A),
          'another analysis');
    check('the game\'s page shows the analysis and its graph',
          (await local.locator('#analysis').isVisible()) &&
          (await local.locator('#graph .graph-line').count()) === 1, 'no graph');
  }
  await fileOnly.close();
} catch (e) {
  broke(e);
}
check('every file the page asks for is there', missing.length === 0, missing.join(' '));
await close();
server.close();
cleanUp();
process.exit(end());
