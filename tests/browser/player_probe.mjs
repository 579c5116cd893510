// The play page as a player of board games meets it, at a desktop's size (1280x800, a mouse) and
// at a phone's (390x844, touch), on either front end:
//   node player_probe.mjs server http://127.0.0.1:PORT/     (playserver, offering roller and
//                                                            seeker-1s)
//   node player_probe.mjs site SITE_DIR                     (the static site, served on loopback)
// What it asks of the page: a good move is never answered with a refusal (a drag released off the
// board, then a click on the target); no hint is said to be asked for when none was; nothing moves
// under the hand (the buttons stay where they are when a piece is picked, the chooser of a push or
// pull does not scroll the board away); on a phone the players, the bot's clock and the turns come
// above the board, the status above the board and the buttons below it, the list of games fits
// with its Delete buttons, and no keyboard help is shown on a touch screen; on a slow link Start
// waits for the list of opponents, and an error stays until the person acts.
// Prints one line per check ("ok SIZE: NAME" or "FAIL SIZE: NAME: what differs"), then
// "requests=N errors=N" (requests to anything but the front end, script errors); exit status 1
// when anything failed.
import { boardDrawn, serveSite, serverChecks, startBrowser } from './probe.mjs';

const [mode, where] = process.argv.slice(2);
setTimeout(() => {
  console.log('FAIL the probe ran past 12 minutes');
  process.exit(1);
}, 720000).unref();

const site = mode === 'site' ? await serveSite(where) : null;
const base = site ? site.base : where;
const origin = new URL(base).origin;
const FILES = 'abcdefgh', RANKS = '87654321';
const name = (sq) => FILES[sq % 8] + RANKS[sq >> 3];
const SIZES = [
  { size: 'desktop', width: 1280, height: 800 },
  { size: 'phone', width: 390, height: 844, hasTouch: true, isMobile: true },
];

let status = 0;
for (const s of SIZES) {
  const { page, close } = await startBrowser('player-probe-' + s.size, s);
  // The Delete of a game gone meanwhile is refused, as it should be.
  const checks = serverChecks(page, origin, { refusalsExpected: true });
  const check = (what, good, detail) => checks.check(s.size + ': ' + what, good, detail);
  try {
    await probe(page, check, s);
  } catch (e) {
    checks.broke(e);
  } finally {
    await close();
  }
  status |= checks.end();
}
if (site) site.server.close();
process.exit(status);

async function probe(page, check, s) {
  const view = (id) => page.evaluate((i) => window.Backend.game(i), id);
  const act = (id, action, body) =>
    page.evaluate(([i, a, b]) => window.Backend.act(i, a, b), [id, action, body]);
  const gameId = () => (site ? new URL(page.url()).hash.slice(1) : page.url().split('/game/')[1]);
  const waitFor = async (id, cond, ms = 30000) => {
    const until = Date.now() + ms;
    let g = await view(id);
    while (!cond(g) && Date.now() < until) {
      await page.waitForTimeout(100);
      g = await view(id);
    }
    return g;
  };
  const box = (selector) => page.locator(selector).first().boundingBox();
  const squareBox = (sq) => box(`#squares rect[data-square="${name(sq)}"]`);
  const centre = async (sq) => {
    const b = await squareBox(sq);
    return [b.x + b.width / 2, b.y + b.height / 2];
  };
  // A click as a person's is, the button held for a moment.
  const press = async (sq) => {
    const [x, y] = await centre(sq);
    if (s.hasTouch) return page.touchscreen.tap(x, y);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.waitForTimeout(250);
    await page.mouse.up();
  };
  const drawnVersion = () =>
    page.evaluate(() => Number(document.getElementById('game-view').dataset.version || 0));
  // Waits until the page has drawn the game at `version` or later, with no bot's answer being
  // shown step by step.
  const drawn = (version) =>
    page.waitForFunction((v) => Number(document.getElementById('game-view').dataset.version) >= v &&
      !/ plays /.test(document.getElementById('status').textContent), version,
    { timeout: 30000 });
  const start = async (bot, colour) => {
    await page.goto(base);
    await page.waitForSelector('#bot-choice option', { state: 'attached' });
    await page.waitForSelector('#start:not([disabled])');
    await page.selectOption('#bot-choice', bot);
    await page.check(`input[value=${colour}]`);
    await page.click('#start');
    await page.waitForURL(site ? /#[0-9a-f]{32}$/ : /\/game\/[0-9a-f]{32}$/);
    return gameId();
  };
  const mineOf = (g) => (p) => (p === p.toUpperCase()) === (g.human === 'white');
  const ownStep = (g, u) => u.steps.find((x) => mineOf(g)(x.p));

  // 1. On a slow link the list of opponents comes late: until it is there, Start is disabled and
  // says why; once it is there, Start starts.
  {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
    await page.goto(base, { waitUntil: 'commit' });
    await page.waitForSelector('#start', { state: 'attached' });
    const seen = [];
    for (let i = 0; i < 200; i++) {
      const state = await page.evaluate(() => {
        const b = document.getElementById('start');
        return b ? { options: document.querySelectorAll('#bot-choice option').length,
                     disabled: b.disabled, text: b.textContent,
                     shown: !document.getElementById('start-view').hidden } : null;
      }).catch(() => null);
      if (state) seen.push(state);
      if (state && state.options) break;
      await page.waitForTimeout(50);
    }
    const empty = seen.filter((x) => !x.options && x.shown);
    const bad = empty.filter((x) => !x.disabled || !/load/i.test(x.text));
    check('on a slow link Start waits for the list of opponents, and says so',
          empty.length > 0 && bad.length === 0 && seen.length && seen[seen.length - 1].options,
          JSON.stringify(bad[0] || seen.slice(-1)) + ' of ' + seen.length + ' looks, ' +
          empty.length + ' with no opponent');
    await page.waitForSelector('#start:not([disabled])', { timeout: 30000 });
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await cdp.detach();
  }

  // 2. A game against seeker (a second a move: time to look back while it thinks): its setup
  // asks for no hint.
  const a = await start('seeker-1s', 'white');
  await waitFor(a, (g) => g.phase === 'setup' && g.your_turn);
  await page.waitForSelector('#setup-done:not([hidden])');
  const hintSaid = await page.evaluate(() => {
    const w = document.getElementById('hint-wait');
    return w.checkVisibility() ? document.getElementById('hint-box').innerText : '';
  });
  check('the setup asks for no hint', hintSaid === '', hintSaid);
  // No keyboard help on a touch screen.
  const help = await page.locator('#game-view .help').innerText();
  check(s.hasTouch ? 'no keyboard help on a touch screen' : 'the keyboard help on a desktop',
        !!s.hasTouch === !/U undo|Shift\+Enter/.test(help), help);
  await page.click('#setup-done');
  let g = await waitFor(a, (x) => x.phase === 'play' && x.your_turn);
  await drawn(g.version);

  // 3. On a phone: the players (whose move it is, the bot's clock) and the turns above the board;
  // the status above it, the buttons below it. On a desktop the buttons below the board too.
  {
    const [players, turns, clock, st, board, controls] = await Promise.all(
      ['#players', '#turns-box', '#players .extra', '#status', '#board', '#controls'].map(box));
    const order = { status: st.y + st.height <= board.y + 1,
                    buttons: board.y + board.height <= controls.y + 1 };
    if (s.hasTouch) {
      Object.assign(order, { players: players.y + players.height <= board.y + 1,
                             clock: clock.y + clock.height <= board.y + 1,
                             turns: turns.y + turns.height <= board.y + 1 });
    }
    const wrong = Object.keys(order).filter((k) => !order[k]);
    check(s.hasTouch ? 'on a phone the players, the clock, the turns and the status come above ' +
                       'the board, the buttons below'
                     : 'the status above the board, the buttons below',
          wrong.length === 0, 'out of order: ' + wrong.join(', '));
    const fits = await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth);
    check('the game fits the width of the screen', fits, '');
  }

  // 4. A drag released off the board, then a click on the target: the step is played, and
  // nothing is refused.
  {
    g = await view(a);
    const u = g.turn.legal.find((x) => x.steps.length === 1 && mineOf(g)(x.steps[0].p));
    const st = u.steps[0];
    const [x, y] = await centre(st.f);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, 2, { steps: 5 });
    await page.mouse.move(2, 2, { steps: 3 });
    await page.mouse.up();
    const [tx, ty] = await centre(st.t);
    await page.mouse.move(tx, ty);
    await page.mouse.down();
    const n = await waitFor(a, (x2) => x2.version > g.version, 5000);
    await drawn(n.version);
    await page.mouse.up();
    await page.waitForTimeout(300);
    const why = await page.locator('#why').innerText();
    check('a drag released off the board, then a click: the step, and no refusal',
          n.turn.units.length === 1 && why.trim() === '',
          'units ' + JSON.stringify(n.turn.units) + ', said "' + why + '"');
    await page.click('#undo');
    await drawn(n.version + 1);
  }

  // 5. The chooser of a push or pull takes no scroll: rank 8 stays in view. Played to a position
  // where one gesture means several units: the elephant marched to the other side.
  {
    let found = null;
    for (let t = 0; t < 12 && !found; t++) {
      g = await waitFor(a, (x) => (x.your_turn && x.phase === 'play') || x.phase === 'over');
      if (g.phase === 'over') break;
      const mine = mineOf(g);
      const gestures = new Map();
      for (const u of g.turn.legal) {
        const o = ownStep(g, u);
        const k = o.f + ' ' + o.t;
        gestures.set(k, (gestures.get(k) || 0) + 1);
      }
      for (const [k, count] of gestures) if (count > 1) found = k.split(' ').map(Number);
      if (found) break;
      // The elephant forward as far as it goes, else any step; then the turn ends.
      for (let i = 0; i < 4; i++) {
        const ahead = (x) => (g.human === 'white' ? 7 - (x.t >> 3) : x.t >> 3);
        const singles = g.turn.legal.filter((u) => u.steps.length === 1 && mine(u.steps[0].p));
        const e = singles.filter((u) => 'Ee'.includes(u.steps[0].p) &&
                                        ahead(u.steps[0]) > ahead({ t: u.steps[0].f }));
        const u = e[0] || singles.find((x) => !'Rr'.includes(x.steps[0].p)) || singles[0];
        if (!u) break;
        g = await act(a, 'unit', { unit: u.text });
        if (g.turn.can_finish && (i === 3 || !g.turn.legal.length)) break;
      }
      if (!g.turn.can_finish) while (g.turn.can_undo && !g.turn.can_finish) g = await act(a, 'undo');
      if (g.turn.can_finish) g = await act(a, 'finish');
    }
    check('a gesture with several meanings was found', !!found, 'none in 12 turns');
    if (found) {
      await page.reload();
      g = await view(a);
      await drawn(g.version);
      await page.evaluate(() => window.scrollTo(0, 0));
      await press(found[0]);
      await press(found[1]);
      await page.waitForSelector('#chooser:not([hidden])');
      await page.waitForTimeout(200);
      const top = await squareBox(0);
      const chooser = await box('#chooser');
      const vh = s.height;
      check('the chooser keeps rank 8 in view, and is in view itself',
            top.y >= 0 && chooser.y >= 0 && chooser.y + chooser.height <= vh,
            'rank 8 at y ' + top.y + ', chooser ' + chooser.y + '..' + (chooser.y + chooser.height));
      await page.keyboard.press('Escape');
    }
  }

  // 6. The layout holds still: a piece picked adds what it may do, but moves no button (in the
  // middle of the game, where a piece may do many things).
  {
    g = await view(a);
    const before = await Promise.all(['#undo', '#finish', '#board'].map(box));
    // The piece with the most units: the most lines of what it may do.
    const count = new Map();
    for (const u of g.turn.legal) count.set(ownStep(g, u).f, (count.get(ownStep(g, u).f) || 0) + 1);
    const most = [...count].sort((x, y) => y[1] - x[1])[0][0];
    await press(most);
    await page.waitForSelector('#targets rect');
    const after = await Promise.all(['#undo', '#finish', '#board'].map(box));
    const moved = ['#undo', '#finish', '#board'].filter((sel, i) => before[i].y !== after[i].y ||
                                                        before[i].x !== after[i].x);
    check('a piece picked moves no button', moved.length === 0,
          moved.map((sel, i) => sel + ' ' + before[i].y + ' -> ' + after[i].y).join(', '));
    await page.keyboard.press('Escape');
  }

  // 8. The tab's title says whose move it is.
  {
    g = await view(a);
    await drawn(g.version);
    const title = await page.title();
    check("the tab's title says it is your move", /^Your move/.test(title), title);
  }

  // 9. Take back: the last turn and the bot's answer go, the game goes on from before them.
  {
    g = await view(a);
    const lines = g.record.length;
    const before = g.record.slice(0, lines - 2);
    await page.waitForSelector('#take-back:not([disabled])');
    await page.click('#take-back');
    const n = await waitFor(a, (x) => x.version > g.version);
    await drawn(n.version);
    check('Take back removes your last turn and the bot\'s answer',
          n.record.length === lines - 2 && JSON.stringify(n.record) === JSON.stringify(before) &&
          n.your_turn && n.taken_back === 'white took back 1 turn',
          JSON.stringify(n.record.slice(-3)) + ' ' + n.taken_back);
    g = n;
  }

  // 10. Looking back: a turn of the list shows its position, read-only; the bot's move made
  // meanwhile waits until the person comes back.
  {
    g = await view(a);
    if (g.lines.length < 4) {  // a turn of each side to look back at
      const mine = mineOf(g);
      const u = g.turn.legal.find((x) => x.steps.length === 1 && mine(x.steps[0].p));
      await act(a, 'unit', { unit: u.text });
      await act(a, 'finish');
      await page.reload();
      g = await waitFor(a, (x) => x.your_turn && x.lines.length >= 4);
      await drawn(g.version);
    }
    const k = g.lines.length - 1;  // the bot's last turn
    const want = g.history.turns.find((x) => x.label === g.lines[k - 1].label).board;
    await page.locator(`#turns li[data-turn="${k - 1}"] button`).click();
    await page.waitForSelector('#back-to-game:not([hidden])');
    const boardNow = () => boardDrawn(page);
    const status = await page.locator('#status').innerText();
    check('a turn of the list shows its position, marked read-only',
          (await boardNow()) === want && /read-only/.test(status) &&
          (await page.locator('#undo').isDisabled()), status);
    // No input taken: a piece pressed marks nothing.
    const mine = mineOf(g);
    const own = [...want].findIndex((p) => p !== '-' && mine(p));
    await press(own);
    check('looking back takes no input', (await page.locator('#targets rect').count()) === 0, '');
    // Escape goes back; a bot's move made while looking back is shown on the way back.
    await page.keyboard.press('Escape');
    await page.waitForSelector('#back-to-game', { state: 'hidden' });
    check('Escape goes back to the game', (await boardNow()) === g.turn.board, '');
    // The person's turn, then a look back while the bot answers.
    const u = g.turn.legal.find((x) => x.steps.length === 1 && mine(x.steps[0].p));
    await act(a, 'unit', { unit: u.text });
    await page.reload();
    g = await view(a);
    await drawn(g.version);
    await page.check('#sound');
    await page.click('#finish');
    await page.waitForFunction((v) => Number(document.getElementById('game-view').dataset.version) > v,
                               g.version);
    await page.locator('#turns li[data-turn="2"] button').click();
    const later = await waitFor(a, (x) => x.your_turn && x.version > g.version + 1);
    await page.waitForTimeout(1500);
    const stayed = (await boardNow()) !== later.turn.board &&
                   !(await page.locator('#back-to-game').isHidden());
    check('a bot\'s move meanwhile does not take the person back', stayed, '');
    await page.click('#back-to-game');
    await drawn(later.version);
    check('coming back shows the bot\'s move', (await boardNow()) === later.turn.board, '');
    const beeps = await page.evaluate(() => Number(document.getElementById('game-view')
                                                   .dataset.beeps || 0));
    check('the sound, when asked for, when the bot has moved', beeps >= 1, 'beeps ' + beeps);
    const kept = await page.evaluate(() => localStorage.getItem('play.sound-after-bot'));
    check('the sound setting is kept', kept === 'yes', kept);
  }

  // 11. Play again: the same bot, the colours swapped.
  {
    await page.click('#resign');
    await page.click('#resign');
    g = await waitFor(a, (x) => x.phase === 'over');
    await drawn(g.version);
    const title = await page.title();
    check("the tab's title says otherwise once it is over", !/^Your move/.test(title), title);
    const replay = new URL(await page.locator('#replay-link').getAttribute('href'), page.url()).href;
    await page.click('#rematch');
    await page.waitForFunction((old) => !location.href.includes(old), a);
    const r = await view(gameId());
    check('Play again: the same bot, the colours swapped',
          r.bot_id === g.bot_id && r.human === 'black' && r.id !== a, JSON.stringify(
            { bot: r.bot_id, human: r.human }));
    // The replay of the game says it was taken back, in the page data's words.
    await page.goto(replay);
    await page.waitForSelector('#turns li');
    const note = await page.locator('#note').innerText().catch(() => '');
    check('the replay says the turn was taken back', /white took back 1 turn/i.test(note), note);
  }

  // 7. The list of games: it fits the screen, each Delete button in view; an error stays until
  // the person acts (a game deleted meanwhile elsewhere).
  {
    // The bot whose name is the longest, to fill the list's row.
    await page.goto(base);
    await page.waitForSelector('#start:not([disabled])');
    const longest = await page.locator('#bot-choice option').evaluateAll(
      (os) => os.sort((x, y) => y.textContent.length - x.textContent.length)[0].value);
    const b = await start(longest, 'black');
    await page.goto(base);
    await page.waitForSelector(`#games tbody tr[data-game="${b}"]`);
    const fits = () => page.evaluate(() => {
      const w = innerWidth;
      // In the screen, and in the list's own box (not spilling over its edge).
      const edge = Math.min(w, document.getElementById('games-box').getBoundingClientRect().right);
      const out = [...document.querySelectorAll('#games .delete')]
        .map((x) => x.getBoundingClientRect()).filter((r) => r.right > edge || r.left < 0);
      return { wide: document.documentElement.scrollWidth, w, edge, out: out.length,
               table: document.getElementById('games').getBoundingClientRect().right };
    });
    const listed = await fits();
    const row = page.locator(`#games tbody tr[data-game="${b}"]`);
    await row.locator('button.delete').click();
    // Asking once more ("Stop and delete?") the button still fits.
    const asking = await fits();
    check('the list of games fits the screen, its Delete buttons in view',
          listed.wide <= listed.w && listed.out === 0 && asking.wide <= asking.w && !asking.out,
          JSON.stringify({ listed, asking }));
    await page.evaluate((id) => window.Backend.remove(id), b);
    await row.locator('button.delete').click();
    await page.waitForTimeout(1500);
    const said = await page.locator('#start-error').innerText();
    check('an error stays until the person acts', /no such game/i.test(said), '"' + said + '"');
  }
}
