// Asks for a hint on playserver's page in headless Chromium and checks that it is shown and drawn
// while the game stays as it was; then opens the replay page of a finished game played as black:
//   node hint_probe.mjs http://127.0.0.1:PORT/
// The server's own answers (its JSON API, the hint the page received) are the reference.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the server, script errors). The exit status is 1 when anything failed.
import { serverChecks, startBrowser } from './probe.mjs';

const [base] = process.argv.slice(2);
const origin = new URL(base).origin;
const FILES = 'abcdefgh', RANKS = '87654321';
const name = (sq) => FILES[sq % 8] + RANKS[sq >> 3];

const { page, close } = await startBrowser('hint-probe');
const { check, broke, end } = serverChecks(page, origin);
try {
  const server = async (id) => (await fetch(origin + '/api/games/' + id)).json();
  const gameId = () => page.url().split('/game/')[1];
  const drawn = () => page.evaluate(([files, ranks]) => {
    const board = Array(64).fill('-');
    for (const p of document.querySelectorAll('#pieces .piece')) {
      const sq = p.getAttribute('data-sq');
      board[files.indexOf(sq[0]) + 8 * ranks.indexOf(sq[1])] = p.getAttribute('data-piece');
    }
    return {
      board: board.join(''),
      arrows: document.querySelectorAll('#arrows line').length,
      marks: [...document.querySelectorAll('#marks rect')].map((r) => r.getAttribute('data-square')),
      status: document.getElementById('status').textContent,
    };
  }, [FILES, RANKS]);
  // Waits until the server's game satisfies cond and the page shows its board, idle.
  const settle = async (cond) => {
    const until = Date.now() + 60000;
    while (Date.now() < until) {
      const g = await server(gameId());
      const d = await drawn();
      if (!/ plays /.test(d.status) && cond(g) && (!g.turn || d.board === g.turn.board)) return g;
      await page.waitForTimeout(100);
    }
    return server(gameId());
  };
  // A new game against roller from the start page, set up with the arrangement offered.
  const newGame = async (colour) => {
    await page.goto(base);
    await page.waitForSelector('#bot-choice option', { state: 'attached' });
    await page.selectOption('#bot-choice', 'roller');
    await page.check(`input[value=${colour}]`);
    await page.click('#start');
    await page.waitForURL(/\/game\/[0-9a-f]{32}$/);
    await settle((g) => g.phase === 'setup' && g.your_turn);
    await page.click('#setup-done');
    return settle((g) => g.phase === 'play' && g.your_turn);
  };

  // 1. A hint at the start of white's first turn: shown as the server words it, drawn on the
  //    board on request, and nothing of the game changes.
  let g = await newGame('white');
  check('a link to the rules', (await page.locator('#rules-link').getAttribute('href')) === '/rules',
        await page.locator('#rules-link').getAttribute('href'));
  const before = await drawn();
  const answered = page.waitForResponse((r) => r.url().endsWith('/hint'), { timeout: 30000 });
  await page.click('#hint');
  const hint = await (await answered).json();
  await page.waitForFunction(() => document.getElementById('hint-text').textContent.length > 0,
                             null, { timeout: 10000 });
  const shown = await page.locator('#hint-text').textContent();
  check('a hint is shown', shown === hint.text && hint.move &&
        (await page.locator('#hint-line').textContent()) === hint.line, shown + ' / ' + hint.text);
  await page.check('#hint-show');
  let d = await drawn();
  const from = hint.steps.map((s) => name(s.f)).sort();
  check("the hint's steps are drawn", d.arrows === hint.steps.length &&
        JSON.stringify([...d.marks].sort()) === JSON.stringify(from),
        d.arrows + ' arrows, marks ' + d.marks + ' for ' + JSON.stringify(hint.steps));
  check('the board is not changed', d.board === before.board && d.board === g.turn.board, d.board);
  const after = await server(gameId());
  check('the game is not changed', after.version === g.version &&
        JSON.stringify(after.record) === JSON.stringify(g.record) && after.turn.units.length === 0,
        after.version + ' vs ' + g.version);

  // 2. A unit played: the position changed, and the hint is gone (only the unit's arrow is left).
  const unit = g.turn.legal.find((u) => u.steps.length === 1);
  const click = async (sq) => {
    const box = await page.locator(`#squares rect[data-square="${name(sq)}"]`).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  await click(unit.steps[0].f);
  await click(unit.steps[0].t);
  if (await page.locator('#chooser').isVisible())
    await page.click(`#chooser button[data-unit="${unit.text}"]`);
  g = await settle((n) => n.version > g.version);
  d = await drawn();
  check('the hint clears when the position changes',
        (await page.locator('#hint-box').isHidden()) && d.arrows === g.turn.steps.length,
        'hint box ' + (await page.locator('#hint-box').isHidden() ? 'hidden' : 'shown') +
        ', ' + d.arrows + ' arrows');

  // 3. A game as black, ended by resigning after roller's first turn: its replay page opens at
  //    the last position, turned round for black, with a link back to the games.
  g = await newGame('black');
  await page.click('#resign');
  await page.click('#resign');  // asked twice: "Really resign?"
  g = await settle((n) => n.phase === 'over');
  await page.goto(origin + g.replay);
  await page.waitForSelector('#turns li.current');
  const turns = g.record.length - 2;
  const current = await page.locator('#turns li.current').getAttribute('data-turn');
  check('the replay opens at the last position', turns > 0 && current === String(turns),
        current + ' of ' + turns);
  const x = async (sq) => (await page.locator(`#squares rect[data-square="${sq}"]`).boundingBox()).x;
  check('the replay is turned round for black', (await x('a1')) > (await x('h1')),
        'a1 at ' + (await x('a1')) + ', h1 at ' + (await x('h1')));
  const back = page.locator('#back-link');
  check('the replay links back to the games', (await back.getAttribute('href')) === '/',
        await back.getAttribute('href'));
  await back.click();
  await page.waitForSelector('#games tbody tr');
  check('the link leads to the list of games', await page.locator('#start-view').isVisible(),
        page.url());
} catch (e) {
  broke(e);
} finally {
  await close();
}
process.exit(end());
