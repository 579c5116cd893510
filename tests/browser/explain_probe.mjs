// Checks in headless Chromium that playserver's page explains itself, in a game against a bot
// whose answers are scripted (the test's bots file):
//   node explain_probe.mjs http://127.0.0.1:PORT/ CONTROL_DIR [SCREENSHOT.png]
// 2w (the person, white): H h2 to h5, R h1 to h2. 2b (the bot, after thinking a while): its M e7 to g5, which
// freezes the lone H on h5. From 3b on the bot's h steps h7 to h6 and back.
// The server is stopped and started again on the same port and games folder by the test on
// request: the probe makes CONTROL_DIR/stop and waits for CONTROL_DIR/stopped, then makes
// CONTROL_DIR/start and waits for CONTROL_DIR/started.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the server, script errors). The exit status is 1 when anything failed.
import fs from 'node:fs';
import path from 'node:path';
import { boardDrawn, serverChecks, startBrowser } from './probe.mjs';

const [base, control, shotPath] = process.argv.slice(2);
const origin = new URL(base).origin;
const FILES = 'abcdefgh', RANKS = '87654321';
const sq = (name) => FILES.indexOf(name[0]) + 8 * RANKS.indexOf(name[1]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test's side of a server restart: a file made, another waited for.
async function handshake(ask, answer) {
  fs.writeFileSync(path.join(control, ask), '');
  for (let i = 0; i < 600 && !fs.existsSync(path.join(control, answer)); i++) await sleep(50);
  return fs.existsSync(path.join(control, answer));
}

const { page, close } = await startBrowser('explain-probe');
const { check, broke, end } = serverChecks(page, origin, { refusalsExpected: true });
try {
  const api = async (p, body) => {
    const r = await fetch(origin + p, body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    return r.json();
  };
  let id = '';
  const server = () => api('/api/games/' + id);
  const text = async (sel) => (await page.locator(sel).textContent()) || '';
  const at = async (name) => {
    const box = await page.locator(`#squares rect[data-square="${name}"]`).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const click = async (name) => { const [x, y] = await at(name); await page.mouse.click(x, y); };
  // The board the page draws: 64 letters, a8 first.
  const drawn = () => boardDrawn(page);
  // Waits (bounded) until the server's game passes `cond`, and the page is idle and draws it.
  const settle = async (cond) => {
    for (let i = 0; i < 600; i++) {
      const g = await server();
      const status = await text('#status');
      if ((!cond || cond(g)) && !/ plays /.test(status) &&
          (!g.turn || (await drawn()) === g.turn.board) &&
          (await page.evaluate(() => document.getElementById('game-view').dataset.version)) ===
          String(g.version))
        return g;
      await sleep(100);
    }
    return server();
  };
  // A unit by two clicks on the page; the game once the server has it.
  const unit = async (from, to) => {
    const before = (await server()).version;
    await click(from);
    await click(to);
    return settle((g) => g.version > before);
  };
  // A whole turn through the API, then the bot's answer.
  const turnByApi = async (units) => {
    for (const u of units) await api('/api/games/' + id + '/unit', { unit: u });
    await api('/api/games/' + id + '/finish', {});
    for (let i = 0; i < 200; i++) {
      const g = await server();
      if (g.your_turn || g.phase === 'over') return g;
      await sleep(50);
    }
    return server();
  };

  // 1. A game that does not exist: said in words, no board to press.
  await page.goto(base + 'game/' + '0'.repeat(32));
  await page.waitForFunction(() => !document.getElementById('missing-view').hidden, null,
                             { timeout: 10000 }).catch(() => {});
  check('an unknown game says so', /no such game/i.test(await text('#missing')) &&
        await page.locator('#game-view').isHidden(), await text('#missing'));
  check('an unknown game offers no board buttons',
        (await page.locator('#controls button:visible').count()) === 0, 'buttons shown');

  // 2. A new game; its setup can be left and taken up again.
  await page.goto(base);
  await page.waitForSelector('#bot-choice option[value=scripted]', { state: 'attached' });
  await page.selectOption('#bot-choice', 'scripted');
  await page.check('input[value=white]');
  await page.click('#start');
  await page.waitForURL(/\/game\/[0-9a-f]{32}$/);
  id = page.url().split('/game/')[1];
  await page.waitForSelector('#setup-done:visible');
  await page.click('#new');
  await page.waitForSelector(`#games tr[data-game="${id}"] a`);
  check('setup can be left for the list', await page.locator('#start-view').isVisible(), 'no list');
  await page.click(`#games tr[data-game="${id}"] a`);
  await page.waitForSelector('#setup-done:visible');
  check('the list leads back to the setup', (await server()).phase === 'setup', 'not in setup');
  await page.click('#setup-done');
  let g = await settle((n) => n.phase === 'play' && n.your_turn);

  // 3. 2w through the API: the last step does not end the turn; Finish on the page does.
  for (const u of ['Hh2n', 'Hh3n', 'Hh4n', 'Rh1n'])
    g = await api('/api/games/' + id + '/unit', { unit: u });
  check('the last step does not end the turn',
        g.your_turn && g.turn.steps_used === g.steps_per_turn && g.turn.can_finish &&
        g.record.length === 2, JSON.stringify(g.turn && g.turn.units));
  await page.reload();
  await page.waitForSelector('#pieces .piece');
  check('undo still works after the last step', await page.locator('#undo').isEnabled(),
        'undo disabled');
  await page.click('#finish');

  // 4. The bot thinks (its script sleeps): the clock runs on the page.
  await page.waitForSelector('#thinking:visible', { timeout: 10000 }).catch(() => {});
  const clock1 = await text('#thinking');
  await sleep(400);
  const clock2 = await text('#thinking');
  check("the bot's thinking time runs as a clock",
        /thinking: \d/.test(clock1) && clock1 !== clock2, clock1 + ' / ' + clock2);

  // 5. Its answer shown step by step: the side panel shows the same turn as the board.
  let panelOk = null;
  for (let i = 0; i < 200 && panelOk === null; i++) {
    const status = await text('#status');
    if (/ plays 2b: step 2/.test(status)) {
      panelOk = {
        current: await text('#turns li.current .label'),
        last: await text('#turns li:last-child .label'),
        toMove: await page.locator('#player-b.to-move').count(),
        outcome: await page.locator('#outcome').isHidden(),
      };
    } else {
      await sleep(50);
    }
  }
  check("the side panel follows the bot's answer step by step", panelOk &&
        panelOk.current === '2b' && panelOk.last === '2b' && panelOk.toMove === 1 &&
        panelOk.outcome, JSON.stringify(panelOk));
  g = await settle((n) => n.your_turn && n.record.length === 4);

  // 6. 3w: the H on h5 is frozen by the M on g5: marked, and a click says why.
  check('the server names the frozen piece', g.turn.frozen.includes(sq('h5')),
        JSON.stringify(g.turn.frozen));
  check("a frozen piece's mark", (await page.locator('#pieces .piece.frozen[data-sq="h5"]').count()) === 1,
        'no mark on h5');
  await click('h5');
  const frozenWhy = await text('#why');
  check("a frozen piece's reason", frozenWhy.includes('frozen: next to a stronger enemy, no friend beside it'),
        frozenWhy);

  // 7. What a unit does before it is made; a square not offered says why.
  await click('h2');
  const preview = await page.locator('#preview .preview').allTextContents();
  check('what a unit does is shown before it is made',
        preview.some((p) => p === 'step R from h2 to h3'), JSON.stringify(preview));
  await click('h1');
  check('a square not offered says why', (await text('#why')).includes('a rabbit never steps back'),
        await text('#why'));
  await click('h4');
  check('a square not beside the piece says why', (await text('#why')).includes(g.turn.far),
        await text('#why'));
  await page.keyboard.press('Escape');

  // 8. Four steps that come back to the start: not finished, and the referee's reason shown.
  for (const [a, b] of [['e2', 'e3'], ['e3', 'e2'], ['e2', 'e3'], ['e3', 'e2']]) g = await unit(a, b);
  const refused = await text('#why');
  check('a refused finish shows its reason',
        g.your_turn && g.turn.steps_used === 4 && !g.turn.can_finish &&
        (await page.locator('#finish').isDisabled()) &&
        refused.includes('the turn does not change the position'),
        refused + ' ' + JSON.stringify([g.your_turn, g.turn.steps_used, g.turn.can_finish,
                                        await page.locator('#finish').isDisabled()]));
  await click('h5');  // the frozen piece's reason beside the refused finish, for the picture
  if (shotPath) await page.screenshot({ path: shotPath });
  for (let k = 4; k > 0; k--) {
    await page.click('#undo');
    g = await settle((n) => n.turn.units.length === k - 1);
  }
  g = await unit('h2', 'h3');
  await page.click('#finish');
  g = await settle((n) => n.your_turn && n.record.length === 6);

  // 9. Turns 4w to 11w through the API (the E walks), then the list past turn 10.
  for (const u of ['Ee2n', 'Ee3n', 'Ee4w', 'Ed4w', 'Ec4w', 'Eb4n', 'Eb5w', 'Ea5s'])
    g = await turnByApi([u]);
  await page.reload();
  await page.waitForSelector('#turns li');
  const listed = await page.locator('#turns li').evaluateAll((lis) => lis.map((li) => [
    li.querySelector('.label').textContent, li.querySelector('.text').textContent]));
  const wanted = g.lines.map((l) => [l.label, l.kind === 'setup' ? 'setup' : l.text]);
  check('the turn list goes past turn 10',
        g.record.length === 22 && JSON.stringify(listed.slice(0, wanted.length)) ===
        JSON.stringify(wanted) && listed.some(([l, t]) => l === '11b' && t === 'hh7s'),
        JSON.stringify(listed.slice(-6)));

  // 10. The setting: a turn that stands ends after its last step; kept in the browser.
  await page.check('#auto-finish');
  await page.reload();
  await page.waitForSelector('#pieces .piece');
  check('the setting is kept', await page.locator('#auto-finish').isChecked(), 'unchecked');
  for (const [a, b] of [['a4', 'a5'], ['a5', 'b5'], ['b5', 'c5']]) g = await unit(a, b);
  g = await unit('c5', 'c4');
  g = await settle((n) => n.record.length >= 24 && n.your_turn);
  check('the setting ends the turn after its last step', g.record[22].startsWith('12w '),
        JSON.stringify(g.record.slice(-2)));
  await page.uncheck('#auto-finish');

  // 11. The server stopped: said in plain words, the game kept; started again: gone on.
  check('the server is stopped', await handshake('stop', 'stopped'), 'no answer from the test');
  // A unit tried while the server is away. On a loaded machine a click can come before the page
  // takes it: tried again, from no piece picked, a few times.
  let away = '';
  for (let attempt = 0; attempt < 3 && !/cannot be reached/.test(away); attempt++) {
    if (attempt) await page.keyboard.press('Escape');  // the board has the focus by then
    await click('h3');
    await click('h4');
    await page.waitForSelector('#connection:visible', { timeout: 8000 }).catch(() => {});
    away = await text('#connection');
  }
  const piecesAway = await page.locator('#pieces .piece').count();
  check('the page says the server cannot be reached and keeps the game',
        /cannot be reached/.test(away) && piecesAway > 20 &&
        !/Failed to fetch/.test(await text('#board-panel')),
        away + ' pieces=' + piecesAway + ' status=' + (await text('#status')) + ' why=' +
        (await text('#why')));
  check('the server is started again', await handshake('start', 'started'),
        'no answer from the test');
  await page.waitForSelector('#connection', { state: 'hidden', timeout: 15000 }).catch(() => {});
  check('the message goes when the server is back', await page.locator('#connection').isHidden(),
        await text('#connection'));
  g = await unit('h3', 'h4');
  check('the game goes on after the restart', g.turn.units.length === 1 && g.record.length === 24,
        JSON.stringify(g.turn.units));
} catch (e) {
  broke(e);
} finally {
  await close();
}
process.exit(end());
