// Checks the static site (scripts/site.sh) in headless Chromium, served by a plain static file
// server on loopback under a path of its own (/any/path/), with no server code at all:
//   node site_probe.mjs SITE_DIR RECORD_REFEREE [LOADS]
// Whole games to their end against roller and against seeker at depth 2, played on the board by
// mouse, the rules and the bots running in the browser; a hint; a reload in the middle of a game,
// and one while the bot thinks (its clock shown, its move made after the reload); a silent bot
// stopped after its time; resign and delete; the replay page of a kept game and of a record file;
// each game's record downloaded and replayed by RECORD_REFEREE (the native referee), which must
// take every line and end the game as the page says.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then the time to the first
// board ("first board: median N ms of LOADS loads"), "requests=N errors=N" (requests to anything
// but the static server, script errors). The exit status is 1 when anything failed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { boardDrawn, serveSite, serverChecks, startBrowser } from './probe.mjs';

const [siteDir, referee, loadsArg] = process.argv.slice(2);
// Bounded: a probe that hangs is a failure, not a test command that never ends.
setTimeout(() => {
  console.log('FAIL the probe ran past 10 minutes');
  process.exit(1);
}, 600000).unref();
const LOADS = Number(loadsArg || 5);
const { server, origin, base } = await serveSite(siteDir);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'site-probe-'));

const { page, close } = await startBrowser('site-probe');
const { check, broke, end } = serverChecks(page, origin);
const FILES = 'abcdefgh', RANKS = '87654321';
const name = (sq) => FILES[sq % 8] + RANKS[sq >> 3];
try {
  // The game as the page's back end describes it (the same call the page makes).
  const view = (id) => page.evaluate((i) => window.Backend.game(i), id);
  const gameId = () => new URL(page.url()).hash.slice(1);
  const drawnBoard = () => boardDrawn(page);
  const waitFor = async (id, cond, ms = 60000) => {
    const until = Date.now() + ms;
    let g = await view(id);
    while (!cond(g) && Date.now() < until) {
      await page.waitForTimeout(100);
      g = await view(id);
    }
    return g;
  };
  const start = async (bot, colour) => {
    await page.goto(base);
    await page.waitForSelector('#bot-choice option', { state: 'attached' });
    await page.selectOption('#bot-choice', bot);
    await page.check(`input[value=${colour}]`);
    await page.click('#start');
    await page.waitForURL(/#[0-9a-f]{32}$/);
    return gameId();
  };
  // The person's setup, arranged by the page as it comes: Done; then both sides are set up.
  const setUp = async (id) => {
    await waitFor(id, (g) => g.phase === 'setup' && g.your_turn);
    await page.click('#setup-done');
    return waitFor(id, (g) => g.phase !== 'setup');
  };

  // Waits until the page is idle (no bot answer being shown) and draws the game as it stands,
  // and the game meets `cond`.
  const settle = async (id, cond, ms = 60000) => {
    const until = Date.now() + ms;
    for (;;) {
      const g = await view(id);
      const idle = await page.evaluate(
        () => !/ plays /.test(document.getElementById('status').textContent));
      if (idle && cond(g) && (await drawnBoard()) === (g.turn ? g.turn.board : g.board)) return g;
      if (Date.now() > until) return g;
      await page.waitForTimeout(50);
    }
  };
  const clickSquare = async (sq) => {
    const box = await page.locator(`#squares rect[data-square="${name(sq)}"]`).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  // A button pressed, then the page settled on the change it made.
  const press = async (id, button, g) => {
    await page.click(button);
    return settle(id, (x) => x.version > g.version);
  };

  // A whole turn of the scripted person, played on the board as a person plays it: the piece,
  // then the marked square (and the page's question when the gesture could mean more than one
  // unit), then Finish. Rabbits forward first, then whatever comes; a turn that cannot be
  // finished is taken back with Undo and begun otherwise.
  const playTurn = async (id) => {
    let g = await settle(id, (x) => x.your_turn || x.phase === 'over');
    const white = g.human === 'white';
    const mine = (p) => (p === p.toUpperCase()) === white;
    const liking = (u) => {
      let score = u.steps.length === 2 ? 5 : 0;
      for (const s of u.steps)
        if (mine(s.p) && 'Rr'.includes(s.p) && s.t === s.f + (white ? -8 : 8))
          score += 100 + (white ? 7 - (s.t >> 3) : s.t >> 3) * 10;
      return score;
    };
    for (let first = 0; first < 40 && g.your_turn && g.phase === 'play'; first++) {
      let n = 0;
      while (g.turn.legal.length && g.turn.steps_used < g.steps_per_turn) {
        const units = [...g.turn.legal].sort((a, b) => liking(b) - liking(a));
        const u = units[n++ === 0 ? Math.min(first, units.length - 1) : 0];
        const own = u.steps.find((s) => mine(s.p));
        const before = g;
        await clickSquare(own.f);
        await clickSquare(own.t);
        if (await page.locator('#chooser').isVisible())
          await page.click(`#chooser button[data-unit="${u.text}"]`);
        g = await settle(id, (x) => x.version > before.version, 10000);
        if (g.version === before.version) throw new Error('the page took no unit ' + u.text);
      }
      while (!g.turn.can_finish && g.turn.can_undo) g = await press(id, '#undo', g);
      if (g.turn.can_finish) return press(id, '#finish', g);
    }
    return g;
  };

  // Plays a game on to its end (or `turns` more of the person's turns).
  const playOn = async (id, turns = 1000) => {
    let g = await view(id);
    for (let t = 0; t < turns && g.phase !== 'over'; t++) {
      g = await waitFor(id, (x) => x.your_turn || x.phase === 'over');
      if (g.phase === 'over') break;
      await playTurn(id);
      g = await waitFor(id, (x) => x.your_turn || x.phase === 'over');
    }
    return g;
  };

  // The record downloaded from the game's page, replayed by the native referee.
  const checkRecord = async (id, g, what) => {
    await page.goto(base + '#' + id);
    await page.waitForSelector('#pieces .piece');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const file = path.join(work, id + '.txt');
    await download.saveAs(file);
    let verdict;
    try {
      verdict = execFileSync(referee, [file], { encoding: 'utf8' }).trim();
    } catch (e) {
      verdict = 'refused: ' + (e.stdout || e.message).trim();
    }
    // The game's lines and the line that says how it ended.
    const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.trim()).length;
    const want = g.end.winner + ' wins by ' + g.end.reason;
    check(what + ': the record stands by the native referee, as the page ended it',
          verdict.startsWith('stands: ') && lines === g.record.length + 1 &&
          verdict.endsWith('; ' + want),
          verdict + ' / page: ' + JSON.stringify(g.end) + ' lines ' + lines + '/' + g.record.length);
    console.log(`game=${id} bot=${g.bot} turns=${g.record.length - 2} end=${g.end.reason} ` +
                `referee="${verdict}"`);
    return file;
  };

  // 1. The start page: the site's bots, no games yet, kept in this browser.
  await page.goto(base);
  await page.waitForSelector('#bot-choice option', { state: 'attached' });
  const bots = await page.locator('#bot-choice option').evaluateAll((os) => os.map((o) => o.value));
  check('the site offers roller and seeker at a depth',
        bots.includes('roller') && bots.includes('seeker-d2'), bots);
  check('the games are kept in this browser',
        (await page.locator('#games-box h2').textContent()) === 'Games in this browser',
        await page.locator('#games-box h2').textContent());

  // 2. Against roller, to the end; a reload in the middle.
  const a = await start('roller', 'white');
  let g = await setUp(a);
  check('the setups are made', g.phase === 'play' && g.record.length === 2, g.record);
  g = await waitFor(a, (x) => x.your_turn);
  await page.waitForFunction(() => /^Your turn/.test(document.getElementById('status').textContent));
  // A hint: seeker's move for the position, worked out in a worker, the game left as it is.
  await page.click('#hint');
  await page.waitForFunction(() => document.getElementById('hint-text').textContent.length > 0,
                             null, { timeout: 20000 });
  const hint = await page.locator('#hint-text').textContent();
  const hinted = await view(a);
  check('a hint from seeker, the game unchanged',
        !(await page.locator('#hint-text').getAttribute('class') || '').includes('error') &&
        hinted.version === g.version, hint);
  console.log('hint: ' + hint);
  // A first unit by the mouse, as a person plays it: pick, then the marked square.
  const u = g.turn.legal[0];
  const boardBefore = g.turn.board;
  const own = u.steps.find((s) => (s.p === s.p.toUpperCase()));
  for (const sq of [own.f, own.t]) {
    const box = await page.locator(`#squares rect[data-square="${name(sq)}"]`).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
  if (await page.locator('#chooser').isVisible())
    await page.click(`#chooser button[data-unit="${u.text}"]`);
  g = await waitFor(a, (x) => x.turn && x.turn.units.length === 1, 10000);
  check('a unit played on the board', g.turn.units.length === 1, JSON.stringify(g.turn));
  await page.click('#undo');
  g = await waitFor(a, (x) => x.turn && x.turn.units.length === 0, 10000);
  await page.waitForFunction(() => /: 0 of /.test(document.getElementById('status').textContent));
  check('undo takes it back', g.turn.units.length === 0 && g.turn.board === boardBefore &&
        (await drawnBoard()) === boardBefore, JSON.stringify(g.turn.units));
  g = await playOn(a, 5);
  await page.reload();
  await page.waitForSelector('#pieces .piece');
  await page.waitForFunction(() => !/ plays /.test(document.getElementById('status').textContent));
  g = await view(a);
  check('a reload comes back to the game as it stands',
        (await drawnBoard()) === (g.turn ? g.turn.board : g.board), g.version);
  g = await playOn(a);
  check('the game against roller reaches its end', g.phase === 'over', g.phase);
  await page.goto(base + '#' + a);
  await page.waitForFunction(() => !document.getElementById('outcome').hidden);
  check('its end is shown', (await page.locator('#result').textContent()).length > 0, '');
  const recordA = await checkRecord(a, g, 'roller');

  // 3. The replay page of the kept game, from the game's link.
  const link = page.locator('#replay-link');
  check('a link to the replay page', (await link.getAttribute('href')) === 'replay.html#' + a,
        await link.getAttribute('href'));
  await link.click();
  await page.waitForSelector('#turns li');
  check('the replay page shows the kept game',
        (await page.locator('#turns li').count()) === g.record.length - 1,
        await page.locator('#turns li').count());

  // 4. Against seeker at depth 2, as black, to the end.
  const b = await start('seeker-d2', 'black');
  g = await setUp(b);
  g = await playOn(b);
  check('the game against seeker reaches its end', g.phase === 'over', g.phase);
  await checkRecord(b, g, 'seeker');

  // 5. A bot thinking for seconds: its clock runs; after a reload it thinks again and moves.
  const c = await start('seeker-1s', 'black');
  g = await setUp(c);
  let clock = '';
  await page.waitForFunction(() => !document.getElementById('thinking').hidden, null,
                             { timeout: 10000 }).catch(() => {});
  clock = await page.locator('#thinking').textContent();
  check("the bot's clock runs while it thinks", /thinking: \d+\.\d s/.test(clock), clock);
  await page.reload();
  await page.waitForSelector('#pieces .piece');
  g = await view(c);
  check('after a reload the bot thinks again', g.thinking || g.your_turn, JSON.stringify(g));
  g = await waitFor(c, (x) => x.your_turn, 20000);
  check('and makes its move', g.your_turn && g.record.length === 3, g.record);
  // Resigned, then deleted from the list.
  await page.goto(base + '#' + c);
  await page.waitForSelector('#pieces .piece');
  await page.click('#resign');
  await page.click('#resign');
  g = await waitFor(c, (x) => x.phase === 'over', 10000);
  check('a resigned game is over', g.phase === 'over' && g.end.reason === 'resignation',
        JSON.stringify(g.end));
  await page.goto(base);
  await page.waitForSelector('#games tbody tr');
  check('the list holds the three games', (await page.locator('#games tbody tr').count()) === 3,
        await page.locator('#games tbody tr').count());
  const row = page.locator(`#games tbody tr[data-game="${c}"]`);
  await row.locator('button.delete').click();
  await row.locator('button.delete').click();
  await page.waitForFunction((id) => !document.querySelector(`#games tbody tr[data-game="${id}"]`),
                             c);
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('site.games')));
  check('a deleted game is gone from the browser', kept.length === 2 && !kept.includes(c), kept);

  // 5b. A bot that never answers: its worker is stopped after its time and the margin, and the
  // bot loses by timeout. (The page's worker is made to stay silent, after a reload so that no
  // worker is kept from before.)
  const t = await start('seeker-1s', 'white');
  await page.reload();
  await page.waitForSelector('#setup-done:not([hidden])');
  await page.evaluate(() => {
    window.stoppedWorkers = 0;
    window.Worker = class { postMessage() {} terminate() { window.stoppedWorkers++; } };
  });
  const asked = Date.now();
  await page.click('#setup-done');
  g = await waitFor(t, (x) => x.phase === 'over', 20000);
  const waited = (Date.now() - asked) / 1000;
  const stopped = await page.evaluate(() => window.stoppedWorkers);
  console.log(`silent bot stopped after ${waited} s`);
  check('a silent bot is stopped after its time and margin and loses by timeout',
        g.phase === 'over' && g.end.reason === 'timeout' && g.end.winner === 'white' &&
        stopped === 1 && waited > 5, JSON.stringify(g.end) + ` stopped=${stopped} after ${waited} s`);

  // 6. The replay page of a record file the person opens.
  await page.goto(base + 'replay.html');
  await page.setInputFiles('#record-file', recordA);
  await page.waitForSelector('#turns li');
  // A line per turn, the start for the two setups, nothing for the line of the game's end.
  check('the replay page shows a record file',
        (await page.locator('#turns li').count()) ===
          fs.readFileSync(recordA, 'utf8').split('\n').filter((l) => l.trim()).length - 2,
        await page.locator('#turns li').count());

  // 7. The time to the first board: from navigation to the pieces drawn.
  const times = [];
  for (let i = 0; i < LOADS; i++) {
    await page.goto('about:blank');
    const t0 = Date.now();
    await page.goto(base + '#' + a);
    await page.waitForSelector('#pieces .piece');
    times.push(Date.now() - t0);
  }
  times.sort((x, y) => x - y);
  console.log(`first board: median ${times[times.length >> 1]} ms of ${LOADS} loads (${times})`);
} catch (e) {
  broke(e);
} finally {
  await close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(end());
