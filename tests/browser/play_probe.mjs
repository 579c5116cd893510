// Plays a game on playserver's page in headless Chromium as a person would, by mouse, touch and
// keyboard, and checks after each action that the page draws what the server says:
//   node play_probe.mjs http://127.0.0.1:PORT/ SCREENSHOT.png
// The server's own description of the game (its JSON API) is the reference: after every action
// the probe compares the board drawn on the page with the server's board; at the end, the record
// downloaded from the page.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then
// "game=ID turns=N end=REASON" and "requests=N errors=N" (requests to anything but the server,
// script errors). The exit status is 1 when anything failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serverChecks, startBrowser } from './probe.mjs';

const [base, shotPath] = process.argv.slice(2);
const origin = new URL(base).origin;
const FILES = 'abcdefgh', RANKS = '87654321';
const name = (sq) => FILES[sq % 8] + RANKS[sq >> 3];

const { page, close } = await startBrowser('play-probe', { hasTouch: true });
const { check, broke, end } = serverChecks(page, origin);
try {
  const server = async (id) => (await fetch(origin + '/api/games/' + id)).json();
  const drawn = () => page.evaluate(([files, ranks]) => {
    const board = Array(64).fill('-');
    for (const p of document.querySelectorAll('#pieces .piece')) {
      const sq = p.getAttribute('data-sq');
      board[files.indexOf(sq[0]) + 8 * ranks.indexOf(sq[1])] = p.getAttribute('data-piece');
    }
    const targets = [...document.querySelectorAll('#targets rect')]
      .map((r) => r.getAttribute('data-square')).sort();
    return { board: board.join(''), targets, arrows: document.querySelectorAll('#arrows line').length,
             status: document.getElementById('status').textContent };
  }, [FILES, RANKS]);
  // The centre of a square on the screen.
  const at = async (sq) => {
    const box = await page.locator(`#squares rect[data-square="${name(sq)}"]`).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const click = async (sq) => { const [x, y] = await at(sq); await page.mouse.click(x, y); };
  const tap = async (sq) => { const [x, y] = await at(sq); await page.touchscreen.tap(x, y); };
  const drag = async (a, b) => {
    const [x1, y1] = await at(a), [x2, y2] = await at(b);
    await page.mouse.move(x1, y1);
    await page.mouse.down();
    await page.mouse.move(x2, y2, { steps: 5 });
    await page.mouse.up();
  };
  const gameId = () => page.url().split('/game/')[1];
  // Waits until the page has taken the server's latest state and is idle (no bot answer shown).
  const settle = async (cond) => {
    const until = Date.now() + 60000;
    while (Date.now() < until) {
      const g = await server(gameId());
      const d = await drawn();
      const idle = !/ plays /.test(d.status);
      if (idle && (!cond || cond(g))) {
        const want = g.turn ? g.turn.board : null;
        if (!want || d.board === want) return g;
      }
      await page.waitForTimeout(100);
    }
    return server(gameId());
  };
  const sameBoard = async (what) => {
    const g = await server(gameId());
    const d = await drawn();
    const want = g.turn ? g.turn.board : g.board;
    check(what, d.board === want, 'page ' + d.board + ' server ' + want);
    return g;
  };
  const mineOf = (g) => (p) => (p === p.toUpperCase()) === (g.human === 'white');
  const ownStep = (g, u) => u.steps.find((s) => mineOf(g)(s.p));
  // The scripted person's choice: rabbits forward first, the furthest ahead most.
  const liking = (g, u) => {
    let score = u.steps.length === 2 ? 5 : 0;
    const white = g.human === 'white';
    for (const s of u.steps)
      if (mineOf(g)(s.p) && 'Rr'.includes(s.p) && s.t === s.f + (white ? -8 : 8))
        score += 100 + (white ? 7 - (s.t >> 3) : s.t >> 3) * 10;
    return score;
  };
  const best = (g, skip = 0) => {
    const units = [...g.turn.legal].sort((a, b) => liking(g, b) - liking(g, a));
    return units[Math.min(skip, units.length - 1)];
  };
  // Plays a unit by a gesture: `how` is click, tap or drag; answers the page's question when the
  // gesture could mean more than one unit.
  const playUnit = async (g, u, how) => {
    const s = ownStep(g, u);
    if (how === 'drag') await drag(s.f, s.t);
    else {
      await (how === 'tap' ? tap : click)(s.f);
      await (how === 'tap' ? tap : click)(s.t);
    }
    const choice = page.locator(`#chooser button[data-unit="${u.text}"]`);
    if (await page.locator('#chooser').isVisible()) await choice.click();
    return settle((n) => n.version > g.version);
  };

  // 1. The start page: the server's bots; a new game as white against roller.
  await page.goto(base);
  await page.waitForSelector('#bot-choice option', { state: 'attached' });
  const bots = await page.locator('#bot-choice option').evaluateAll((os) => os.map((o) => o.value));
  check('start page lists the bots', bots.includes('roller') && bots.includes('seeker-1s'), bots);
  // Each with how strong it is, as the server words it.
  const listed = (await (await fetch(origin + '/api/bots')).json()).bots;
  const shown = await page.locator('#bot-choice option')
    .evaluateAll((os) => os.map((o) => o.textContent));
  check('each bot shown with its rating',
        listed.length === shown.length &&
        listed.every((b, i) => b.rating_text !== '' && shown[i].includes(b.name) &&
                               shown[i].includes(b.rating_text)),
        JSON.stringify(shown));
  await page.selectOption('#bot-choice', 'roller');
  await page.check('input[value=white]');
  await page.click('#start');
  await page.waitForURL(/\/game\/[0-9a-f]{32}$/);
  let g = await server(gameId());
  check('the page shows the setup', g.phase === 'setup' && g.your_turn, g.phase);

  // 2. Setup: a swap by dragging (a1 and a2), one by touch (b1 and b2), then done.
  let d0 = await drawn();
  await drag(56, 48);
  let d = await drawn();
  check('a drag swaps two pieces', d.board[56] === d0.board[48] && d.board[48] === d0.board[56],
        d.board);
  await tap(57);
  await tap(49);
  d = await drawn();
  check('two taps swap two pieces', d.board[57] === d0.board[49] && d.board[49] === d0.board[57],
        d.board);
  const arranged = d.board;
  await page.click('#setup-done');
  g = await settle((n) => n.phase === 'play' && n.your_turn);
  check('the setup sent is the one arranged', g.record[0] && g.record[0].split(' ').slice(1).every(
    (w) => arranged[FILES.indexOf(w[1]) + 8 * RANKS.indexOf(w[2])] === w[0]), g.record[0]);
  await sameBoard('board after both setups');

  // 3. A unit by mouse: the marks are where the server allows the picked piece to go.
  let u = best(g);
  let s = ownStep(g, u);
  await click(s.f);
  d = await drawn();
  const allowed = [...new Set(g.turn.legal.filter((x) => ownStep(g, x).f === s.f)
    .map((x) => name(ownStep(g, x).t)))].sort();
  check('marks where the picked piece may go', JSON.stringify(d.targets) === JSON.stringify(allowed),
        d.targets + ' vs ' + allowed);
  await click(s.f);  // picked again: put down
  g = await playUnit(g, u, 'click');
  check('a unit by mouse', g.turn.units.length === 1 && g.turn.steps_used === u.steps.length,
        JSON.stringify(g.turn.units));
  await sameBoard('board after a unit by mouse');

  // 4. Undo.
  await page.click('#undo');
  g = await settle((n) => n.turn.units.length === 0);
  check('undo takes the unit back', g.turn.units.length === 0, g.turn.units);
  await sameBoard('board after undo');

  // 5. A unit by touch, then one by keyboard (arrow keys and Enter on the board).
  u = best(g);
  g = await playUnit(g, u, 'tap');
  check('a unit by touch', g.turn.units.length === 1, JSON.stringify(g.turn.units));
  u = best(g);
  s = ownStep(g, u);
  await page.focus('#board');
  await page.keyboard.press('Enter');  // shows the keyboard's square on e2
  let cursor = 52;
  const walk = async (to) => {
    while (cursor % 8 !== to % 8) {
      await page.keyboard.press(to % 8 > cursor % 8 ? 'ArrowRight' : 'ArrowLeft');
      cursor += to % 8 > cursor % 8 ? 1 : -1;
    }
    while (cursor >> 3 !== to >> 3) {
      await page.keyboard.press((to >> 3) > (cursor >> 3) ? 'ArrowDown' : 'ArrowUp');
      cursor += (to >> 3) > (cursor >> 3) ? 8 : -8;
    }
    await page.keyboard.press('Enter');
  };
  const before = g.version;
  await walk(s.f);
  await walk(s.t);
  if (await page.locator('#chooser').isVisible()) {
    const i = await page.locator('#chooser button.choice')
      .evaluateAll((bs, t) => bs.findIndex((b) => b.dataset.unit === t), u.text);
    await page.keyboard.press(String(i + 1));
  }
  g = await settle((n) => n.version > before);
  check('a unit by keyboard', g.turn.units.length === 2 || g.record.length > 2,
        JSON.stringify(g.turn.units));
  await sameBoard('board after a unit by keyboard');

  // 6. Reload in the middle of the turn: the page comes back to the game as it stands.
  const units = JSON.stringify(g.turn.units);
  await page.reload();
  await page.waitForSelector('#pieces .piece');
  g = await settle();
  check('reload returns to the turn in the making', JSON.stringify(g.turn.units) === units &&
        (await drawn()).status.includes(g.turn.units.join(' ') || 'Your turn'), units);
  await sameBoard('board after reload');

  // 7. Finish: the bot's answer is shown step by step, then the page is the person's again.
  if (g.your_turn && g.turn.can_finish) await page.click('#finish');
  let sawSteps = false;
  for (let i = 0; i < 100 && !sawSteps; i++) {
    const st = await drawn();
    if (/ plays /.test(st.status) && st.arrows > 0) sawSteps = true;
    else await page.waitForTimeout(50);
  }
  check("the bot's answer is shown step by step", sawSteps, 'no step shown');
  g = await settle((n) => n.your_turn || n.phase === 'over');
  check('the turn list holds every record line',
        (await page.locator('#turns li').count()) === g.record.length + (g.phase === 'over' ? 0 : 1),
        g.record.length);
  await sameBoard("board after the bot's answer");
  await page.screenshot({ path: shotPath });

  // 8. To the end against roller, by mouse, finishing after two steps when the turn stands.
  for (let turn = 0; turn < 250 && g.phase !== 'over'; turn++) {
    let skip = 0;
    while (g.your_turn && g.phase === 'play') {
      u = best(g, g.turn.units.length ? 0 : skip);
      if (!u) break;
      g = await playUnit(g, u, turn % 3 === 2 ? 'drag' : 'click');
      if (g.your_turn && g.turn.can_finish && g.turn.steps_used >= 2) {
        await page.click('#finish');
        g = await settle((n) => n.record.length > 2 + 2 * turn || n.phase === 'over');
      } else if (g.your_turn && g.phase === 'play' && !g.turn.can_finish &&
                 (g.turn.steps_used === 4 || !g.turn.legal.length)) {
        while (g.turn.units.length) {
          await page.click('#undo');
          g = await settle((n) => n.version > g.version);
        }
        skip++;
      }
    }
    g = await settle((n) => n.your_turn || n.phase === 'over');
  }
  check('the game reaches its end', g.phase === 'over', g.phase);
  await sameBoard('board at the end');
  await page.waitForFunction(() => !document.getElementById('outcome').hidden,
                             null, { timeout: 10000 }).catch(() => {});
  const result = await page.locator('#result').textContent();
  check('the end is shown', result.length > 0 && !(await page.locator('#outcome').isHidden()),
        result + ' / ' + (await drawn()).status);
  // The record to keep, from the page's button: the game's lines and one more, how it ended,
  // as the server's API gives it.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const file = path.join(os.tmpdir(), 'play-probe-' + g.id + '.txt');
  await download.saveAs(file);
  const kept = fs.readFileSync(file, 'utf8');
  fs.rmSync(file, { force: true });
  const api = await (await fetch(origin + '/api/games/' + g.id + '/record')).json();
  const keptLines = kept.split('\n').filter((l) => l);
  check('the record downloaded from the page: the game and its end',
        kept === api.text && download.suggestedFilename() === api.name &&
        keptLines.length === g.record.length + 1 &&
        keptLines.slice(0, -1).join('\n') === g.record.join('\n') &&
        !keptLines[keptLines.length - 1].includes(' '),
        JSON.stringify({ name: download.suggestedFilename(), last: keptLines.slice(-2) }));
  const replay = page.locator('#replay-link');
  check('a link to the replay page', (await replay.getAttribute('href')) === g.replay, g.replay);
  await replay.click();
  await page.waitForSelector('#turns li');
  check('the replay page shows the game',
        (await page.locator('#turns li').count()) === g.record.length - 1,
        await page.locator('#turns li').count());
  console.log(`game=${g.id} turns=${g.record.length - 2} end=${g.end && g.end.reason}`);
} catch (e) {
  broke(e);
} finally {
  await close();
}
process.exit(end());
