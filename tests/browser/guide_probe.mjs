// Opens the guide in pictures from a start page (playserver's or the static site's) in headless
// Chromium, at the desktop's size and a phone's:
//   node guide_probe.mjs START_PAGE_URL
//   node guide_probe.mjs SITE_DIR        (the static site, served as site_probe.mjs serves it)
// The start page links to it; every example's board shows the position its data gives (the
// rules' replay of its record), with the frozen pieces marked where the data says; its button
// plays the turn (the board after it, its captures fading, the words after it) and takes it back.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the start page's server, script errors, missing files). The exit
// status is 1 when anything failed.
import { serveSite, serverChecks, startBrowser } from './probe.mjs';

const [where] = process.argv.slice(2);
const site = /^https?:/.test(where) ? null : await serveSite(where);
const start = site ? site.base : where;
const origin = new URL(start).origin;
let failed = 0;
for (const size of [{ name: 'desktop', width: 1280, height: 800 },
                    { name: 'phone', width: 390, height: 844, hasTouch: true }]) {
  const { page, close } = await startBrowser('guide-probe', size);
  const { check: ok, broke, end } = serverChecks(page, origin);
  const check = (what, good, detail) => ok(size.name + ': ' + what, good, detail);
  // What a board of the guide shows: its pieces as 64 letters, the frozen ones, the ghosts.
  const shown = (section) => page.locator(section).evaluate((s) => {
    const files = 'abcdefgh', ranks = '87654321';
    const board = Array(64).fill('-'), frozen = [];
    for (const p of s.querySelectorAll('#pieces .piece')) {
      const sq = files.indexOf(p.dataset.sq[0]) + 8 * ranks.indexOf(p.dataset.sq[1]);
      board[sq] = p.dataset.piece;
      if (p.classList.contains('frozen')) frozen.push(sq);
    }
    return { board: board.join(''), frozen, ghosts: s.querySelectorAll('#ghosts .piece').length,
             arrows: s.querySelectorAll('#arrows line').length,
             after: s.querySelector('.after').textContent };
  });
  try {
    await page.goto(start);
    await page.waitForSelector('#guide-link', { state: 'visible' });
    await page.click('#guide-link');
    await page.waitForSelector('.example');
    const data = await page.evaluate(() => window.GUIDE);
    check('the start page leads to the guide',
          data.examples.length > 0 &&
          (await page.locator('.example').count()) === data.examples.length,
          await page.locator('.example').count());
    const bad = [];
    for (const ex of data.examples) {
      const at = '#example-' + ex.id, turn = ex.game.turns[0];
      const before = await shown(at);
      if (before.board !== ex.game.start || JSON.stringify(before.frozen) !== JSON.stringify(ex.frozen) ||
          before.arrows !== turn.steps.length || before.after !== '')
        bad.push(ex.id + ' before: ' + JSON.stringify(before));
      await page.click(at + ' .play');
      const played = await shown(at);
      const lost = turn.steps.reduce((k, s) => k + s.x.length, 0);
      if (played.board !== turn.board || played.ghosts !== lost || played.after !== ex.after)
        bad.push(ex.id + ' played: ' + JSON.stringify(played));
      await page.click(at + ' .play');
      if ((await shown(at)).board !== ex.game.start) bad.push(ex.id + ': not taken back');
    }
    check("the guide's boards show the data's positions and turns", bad.length === 0,
          bad.join('; '));
    // The examples the guide promises, each with a capture or a frozen piece where it says so.
    const ids = data.examples.map((e) => e.id).join(' ');
    check('a push, a pull, freezing, a trap capture and a goal',
          ids === 'push pull freezing trap goal' &&
          data.examples.find((e) => e.id === 'freezing').frozen.length > 0 &&
          data.examples.find((e) => e.id === 'trap').game.turns[0].steps.some((s) => s.x.length) &&
          data.examples.find((e) => e.id === 'goal').game.result !== '', ids);
  } catch (e) {
    broke(e);
  }
  if (end()) failed++;
  await close();
}
if (site) site.server.close();
process.exit(failed ? 1 : 0);
