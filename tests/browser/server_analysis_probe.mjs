// playserver's replay of a finished game with its tools, in headless Chromium: the game analysed
// on the server through the page's "Analyse", the page answering clicks while seeker thinks, what
// is known shown as it comes (and followed by a page opened meanwhile), the graph drawn, a marked turn opened, the analysis shown the one
// the server gives; then the page opened again showing the analysis at once.
//   node server_analysis_probe.mjs REPLAY_URL
// Prints "ok NAME" or "FAIL NAME: what differs" for each check, then "requests=N errors=N";
// exits with 1 when anything failed.
import { serverChecks, startBrowser } from './probe.mjs';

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
const current = () => page.getAttribute('#turns li.current', 'data-turn');

try {
  await page.goto(url);
  await page.waitForSelector('#turns li');
  const G = await page.evaluate(() => JSON.parse(document.getElementById('game-data').textContent));
  check('the replay offers the analysis, not the site\'s explore',
        await page.isVisible('#analyse') && (await page.locator('#explore').count()) === 0 &&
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
