// playserver's replay of a finished game with its tools, in headless Chromium: two units explored
// from a position with seeker's reply and score, and back to the game; the game analysed
// on the server through the page's "Analyse", the page answering clicks while seeker thinks, what
// is known shown as it comes (and followed by a page opened meanwhile), the graph drawn, a marked turn opened, the analysis shown the one
// the server gives; then the page opened again showing the analysis at once.
//   node server_analysis_probe.mjs REPLAY_URL
// Prints "ok NAME" or "FAIL NAME: what differs" for each check, then "requests=N errors=N";
// exits with 1 when anything failed.
import { boardDrawn, serverChecks, startBrowser } from './probe.mjs';

const [url] = process.argv.slice(2);
if (!url) {
  console.error('usage: node server_analysis_probe.mjs REPLAY_URL');
  process.exit(2);
}
const origin = new URL(url).origin;
const api = url.replace(/\/games\/([0-9a-f]{32})\/replay$/, '/api/games/$1/analysis');

const { context, page, close } = await startBrowser('server-analysis-probe', { width: 1280, height: 1300 });
// The replay page has no icon of its own: the browser's ask for one is answered with nothing.
const { check, broke, end } = serverChecks(page, origin, { refusalsExpected: true });
const text = (sel) => page.locator(sel).innerText();
const FILES = 'abcdefgh', RANKS = '87654321';
const boardShown = () => boardDrawn(page);
async function clickSquare(name) {
  const b = await page.locator(`#squares rect[data-square="${name}"]`).boundingBox();
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
}
const current = () => page.getAttribute('#turns li.current', 'data-turn');

try {
  await page.goto(url);
  await page.waitForSelector('#turns li');
  const G = await page.evaluate(() => JSON.parse(document.getElementById('game-data').textContent));
  check('the replay offers the analysis and explore',
        await page.isVisible('#analyse') && await page.isVisible('#explore') &&
        (await text('#analyse')) === 'Analyse' && await page.isHidden('#analysis'),
        await page.locator('#tools').innerHTML());

  await page.click('#turns li[data-turn="0"] button');
  await page.click('#analyse');
  // Clicks answered while seeker thinks on the server: the turns move on, every time, before
  // the analysis is done.
  const answered = [];
  for (let k = 1; k <= 3; k++) {
    const t0 = Date.now();
    await page.click('#next');
    await page.waitForFunction((n) => document.querySelector('#turns li.current').dataset.turn === String(n), k);
    answered.push([Date.now() - t0, await page.getAttribute('#analyse-progress', 'data-done'),
                   await page.isDisabled('#analyse')]);
  }
  check('the page answers clicks while the analysis runs',
        answered.every(([ms, done, busy]) => ms < 1000 && Number(done) <= G.turns.length && busy),
        JSON.stringify(answered));
  // What is known so far, shown before the end: some positions scored, not all.
  await page.waitForFunction(() => {
    const a = window.ReplayTools.last;
    return a && a.positions.some((p) => p.score !== null);
  }, null, { timeout: 120000 });
  const early = await page.evaluate(() => window.ReplayTools.last.positions.map((p) => p.score));
  const progressEarly = await text('#analyse-progress');
  check('what is known is shown as it comes', early.some((s) => s === null) &&
        /seeker at position \d+ of \d+/.test(progressEarly),
        JSON.stringify(early) + ' / ' + progressEarly);
  // The page opened again meanwhile follows the analysis under way.
  {
    const other = await context.newPage();
    await other.goto(url);
    await other.waitForFunction(() => /seeker at position \d+ of \d+/.test(
      document.getElementById('analyse-progress').textContent), null, { timeout: 60000 });
    check('a page opened meanwhile follows the analysis under way',
          await other.isDisabled('#analyse'), await other.locator('#tools').innerHTML());
    await other.close();
  }
  await page.waitForSelector('#analyse-progress[data-seconds]', { timeout: 600000 });
  const shown = await page.evaluate(() => window.ReplayTools.last);
  const kept = await page.evaluate(async (a) => (await fetch(a)).json(), api);
  check('the analysis shown is the server\'s, every position scored',
        kept.state === 'done' && JSON.stringify(kept.analysis) === JSON.stringify(shown) &&
        shown.positions.every((p) => p.score !== null) &&
        shown.positions.length >= G.turns.length,
        JSON.stringify(kept).slice(0, 300));
  check('the progress says it is done', /analysed: \d+ positions in/.test(await text('#analyse-progress')) &&
        (await text('#analyse')) === 'Analyse again' && !(await page.isDisabled('#analyse')),
        await text('#analyse-progress'));
  check('the graph is drawn', await page.isVisible('#analysis') &&
        (await page.locator('#graph path').count()) > 0, 'no path');
  const mark = shown.positions.find((p) => p.mark);
  check('the analysis marks a turn', !!mark, JSON.stringify(shown.counts));
  if (mark) {
    await page.click(`#turns li[data-turn="${mark.index + 1}"] button`);
    check('a marked turn opened', (await current()) === String(mark.index + 1) &&
          (await text('#analysis-turn')).includes(mark.mark), await text('#analysis-turn'));
  }

  // Explore from a position: two units tapped, the turn finished, seeker's reply and its view of
  // the position reached, then back to the game as it was.
  {
    const at = 3;
    await page.click(`#turns li[data-turn="${at}"] button`);
    const before = await boardShown();
    await page.click('#explore');
    await page.waitForFunction(() => /your units/.test(document.getElementById('explore-status').textContent));
    const side = G.turns[at].side;  // the side of the turn played next in the game
    const own = (l) => l !== '-' && (l === l.toUpperCase()) === (side === 0);
    const changed = (t) => page.waitForFunction(
      (was) => document.getElementById('explore-status').innerText !== was, t);
    // Two units of two pieces: the second never the piece just moved, which could step back
    // and leave the position as it was (a turn that cannot be finished).
    let played = 0, moved = null;
    for (let n = 0; n < 2; n++) {
      const board = await boardShown();
      for (let sq = 0; sq < 64; sq++) {
        const name = FILES[sq % 8] + RANKS[sq >> 3];
        if (!own(board[sq]) || name === moved) continue;
        await clickSquare(name);
        const targets = await page.$$eval('#targets rect', (r) => r.map((x) => x.dataset.square));
        if (!targets.length) continue;
        const was = await text('#explore-status');
        await clickSquare(targets[0]);
        await changed(was);
        moved = targets[0];
        played++;
        break;
      }
    }
    const status = await text('#explore-status');
    check('two units played on the replay\'s board', played === 2 && /2 of 4 steps/.test(status) &&
          (await boardShown()) !== before, status);
    await page.click('#explore-finish');
    await page.waitForSelector('#explore-score', { timeout: 60000 });
    const reply = await text('#explore-reply'), score = await text('#explore-score');
    check('seeker\'s reply and its score shown', /^seeker answered \d+[wb] \S/.test(reply) &&
          /about \d+ % to win for you: score -?\d+/.test(score), reply + ' / ' + score);
    await page.click('#explore-back');
    const record = await page.evaluate(async (id) => (await (await fetch('/api/games/' + id)).json()).record,
                                       G.id || url.split('/')[4]);
    check('back to the game as it was', (await boardShown()) === before &&
          await page.isHidden('#explore-box') && (await current()) === String(at) &&
          record.length === G.turns.length + 2, await boardShown());
  }

  // Opened again: the analysis kept with the game, shown at once.
  await page.goto(url);
  await page.waitForSelector('#turns li');
  const again = await page.evaluate(() => JSON.parse(document.getElementById('game-data').textContent).analysis);
  check('the replay opened again shows the analysis at once',
        JSON.stringify(again) === JSON.stringify(shown) && await page.isVisible('#analysis') &&
        (await page.locator('#graph path').count()) > 0 && (await text('#analyse')) === 'Analyse again',
        JSON.stringify(again).slice(0, 200));
} catch (e) {
  broke(e);
} finally {
  await close();
}
process.exit(end());
