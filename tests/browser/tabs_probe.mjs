// Checks in headless Chromium that two pages of one game on playserver show the same game: a
// unit played on one appears on the other within a second; a unit played on a page that still
// shows an older version is refused, and that page then shows the game as it stands; the bot's
// answer reaches both pages without either asking for the game while the bot thinks.
//   node tabs_probe.mjs http://127.0.0.1:PORT/ GAME_ID
// The game is the person's (white) turn, against a bot that thinks about two seconds.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the server, script errors). The exit status is 1 when anything failed.
import { boardDrawn, serverChecks, startBrowser } from './probe.mjs';

const [base, id] = process.argv.slice(2);
const origin = new URL(base).origin;
const FILES = 'abcdefgh', RANKS = '87654321';
const name = (sq) => FILES[sq % 8] + RANKS[sq >> 3];

const { context, page: one, close } = await startBrowser('tabs-probe');
const two = await context.newPage();
// The refused unit is logged by the browser as a failed request: it is expected here.
const { check, broke, end } = serverChecks(one, origin, { refusalsExpected: true });
const checksOfTwo = serverChecks(two, origin, { refusalsExpected: true });
try {
  const server = async () => (await fetch(origin + '/api/games/' + id)).json();
  const drawn = (page) => boardDrawn(page);
  // Waits (bounded) until the page draws `board`; the milliseconds it took, or -1.
  const showsBoard = async (page, board, limit = 5000) => {
    const start = Date.now();
    while (Date.now() - start < limit) {
      if ((await drawn(page)) === board) return Date.now() - start;
      await page.waitForTimeout(20);
    }
    return -1;
  };
  const click = async (page, sq) => {
    const box = await page.locator(`#squares rect[data-square="${name(sq)}"]`).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  // A unit of one step of the person's own piece whose squares no other unit shares, played by
  // two clicks; `skip` picks another.
  const simple = (g, skip = 0) => {
    const own = (p) => p === p.toUpperCase();
    const ones = g.turn.legal.filter((u) => u.steps.length === 1 && own(u.steps[0].p) &&
      g.turn.legal.filter((v) => v.steps.some((s) => own(s.p) && s.f === u.steps[0].f &&
                                                         s.t === u.steps[0].t)).length === 1);
    return ones[skip % ones.length];
  };
  const play = async (page, u) => {
    await click(page, u.steps[0].f);
    await click(page, u.steps[0].t);
  };
  const waitVersion = async (above) => {
    for (let i = 0; i < 100; i++) {
      const g = await server();
      if (g.version > above) return g;
      await new Promise((ok) => setTimeout(ok, 50));
    }
    return server();
  };
  const open = async (page) => {
    await page.goto(base + 'game/' + id);
    await page.waitForSelector('#pieces .piece');
  };

  // 1. Both pages show the game; a unit on one appears on the other within a second.
  await open(one);
  await open(two);
  let g = await server();
  check('both pages show the game',
        (await showsBoard(one, g.turn.board)) >= 0 && (await showsBoard(two, g.turn.board)) >= 0,
        'not the server\'s board');
  await play(one, simple(g));
  g = await waitVersion(g.version);
  const took = await showsBoard(two, g.turn.board, 3000);
  check('a unit on one page appears on the other within a second', took >= 0 && took < 1000,
        took < 0 ? 'never' : took + ' ms');

  // 2. The second page misses the next change (its events held back, as on a slow link): a unit
  // played there, on the board it shows, is refused and the page then shows the game as it is.
  await two.route('**/events', () => {});
  await open(two);
  const stale = await server();
  await play(one, simple(stale));
  g = await waitVersion(stale.version);
  await two.waitForTimeout(300);
  check('the page whose events are held back still shows the old board',
        (await drawn(two)) === stale.turn.board, 'it changed');
  const tried = simple(stale, 1);
  await play(two, tried);
  const shown = await showsBoard(two, g.turn.board, 3000);
  const after = await server();
  check('a unit from a page that shows an old version is refused',
        after.version === g.version && after.turn.steps_used === g.turn.steps_used,
        'version ' + g.version + ' became ' + after.version);
  check('that page then shows the game as it stands', shown >= 0, await drawn(two));
  const said = await two.locator('#why').textContent();
  check('that page says the game changed', /the game changed/.test(said), said);
  await two.unroute('**/events');
  await open(two);

  // 3. The turn finished on one page: the bot thinks and answers; both pages show its answer,
  // and neither asks for the game meanwhile.
  const asked = [];
  const note = (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() === 'GET' && path === '/api/games/' + id) asked.push(path);
  };
  one.on('request', note);
  two.on('request', note);
  g = await server();
  await one.click('#finish');
  let answered = null;
  for (let i = 0; i < 300 && !answered; i++) {
    const now = await server();
    if (now.your_turn && now.version > g.version) answered = now;
    else await new Promise((ok) => setTimeout(ok, 100));
  }
  check('the bot answers', answered !== null, 'no answer in 30 s');
  if (answered) {
    const seenOne = await showsBoard(one, answered.turn.board, 10000);
    const seenTwo = await showsBoard(two, answered.turn.board, 10000);
    check('the bot\'s answer appears on both pages', seenOne >= 0 && seenTwo >= 0,
          'one ' + seenOne + ' two ' + seenTwo);
  }
  check('no page asks for the game while the bot thinks', asked.length === 0,
        asked.length + ' requests');
} catch (e) {
  broke(e);
} finally {
  await close();
}
const failed = end() | checksOfTwo.end();
process.exit(failed);
