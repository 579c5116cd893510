// The static site's replay page with its tools, in headless Chromium from a static file server on
// loopback: a finished game (a record file the person opens) explored from a position, two units
// played with the board's gestures (a drag released off the board refuses nothing after), a
// refusal in the rules' words, seeker's reply and its view of the position reached, and back to
// the game as it was; the choice of a push or pull opened in view without scrolling the board;
// then the game analysed in the browser's worker, the graph drawn, a marked turn opened, the page
// answering clicks while seeker thinks, and the analysis equal, position by position, to the one
// made from the native seeker's answers (analysed.mjs).
//   node site_analysis_probe.mjs SITE_DIR NATIVE_BIN RECORD
// Prints "ok NAME" or "FAIL NAME: what differs" for each check, then "requests=N errors=N"; exits
// with 1 when anything failed.
import fs from 'node:fs';
import path from 'node:path';
import { analysisOf } from './analysed.mjs';
import { boardDrawn, serveSite, serverChecks, startBrowser } from './probe.mjs';

const args = process.argv.slice(2);
const [siteDir, bin, record] = args;
if (!siteDir || !bin || !record) {
  console.error('usage: node site_analysis_probe.mjs SITE_DIR NATIVE_BIN RECORD');
  process.exit(2);
}

const { server, origin, base } = await serveSite(siteDir);
const { page, close } = await startBrowser('site-analysis-probe', { width: 1280, height: 1300 });
// The replay page the rules write has no icon of its own: the browser's ask for one is refused.
const { check, broke, end } = serverChecks(page, origin, { refusalsExpected: true });
const missing = [];
page.on('response', (r) => {
  if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) missing.push(r.url());
});

const FILES = 'abcdefgh', RANKS = '87654321';
const boardShown = () => boardDrawn(page);
const gameData = () => page.evaluate(() => JSON.parse(document.getElementById('game-data').textContent));
async function clickSquare(name) {
  const b = await page.locator(`#squares rect[data-square="${name}"]`).boundingBox();
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
}
const text = (sel) => page.locator(sel).innerText();

try {
  await page.goto(base + 'replay.html');
  await page.setInputFiles('#record-file', record);
  await page.waitForSelector('#turns li');
  const G = await gameData();
  check('the site\'s replay offers its tools', await page.isVisible('#analyse') &&
        await page.isVisible('#explore'), await page.locator('#tools').innerHTML());

  // 1. Explore from a position: the person's units, a refusal, seeker's reply.
  const at = 4;
  await page.click(`#turns li[data-turn="${at}"] button`);
  const before = await boardShown();
  await page.click('#explore');
  await page.waitForFunction(() => /your units/.test(document.getElementById('explore-status').textContent));
  const side = G.turns[at].side;  // the side of the turn played next in the game
  const own = (l) => l !== '-' && (l === l.toUpperCase()) === (side === 0);
  // Two units: each time the first own piece (a8 first) the rules offer a square to, to that
  // square; the first by two taps, the second dragged.
  const centre = async (name) => {
    const b = await page.locator(`#squares rect[data-square="${name}"]`).boundingBox();
    return [b.x + b.width / 2, b.y + b.height / 2];
  };
  const changed = (s) => page.waitForFunction(
    (t) => document.getElementById('explore-status').innerText !== t, s);
  // A drag released off the board, then a click on a target: the unit is played, and its release
  // is refused nothing (the drag ended off the board is no drag that ends there). With the first
  // own piece that has somewhere to go; undone after.
  {
    const board = await boardShown();
    let first = null;
    for (let sq = 0; sq < 64 && !first; sq++) {
      if (!own(board[sq])) continue;
      const name = FILES[sq % 8] + RANKS[sq >> 3];
      await clickSquare(name);
      const targets = await page.$$eval('#targets rect', (r) => r.map((x) => x.dataset.square));
      if (targets.length) first = [name, targets[0]];
    }
    await page.keyboard.press('Escape');
    const s = await text('#explore-status');
    const [x, y] = await centre(first[0]);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, 2, { steps: 5 });
    await page.mouse.move(2, 2, { steps: 3 });
    await page.mouse.up();
    await page.mouse.move(...(await centre(first[1])));
    await page.mouse.down();
    await changed(s);
    await page.mouse.up();
    await page.waitForTimeout(300);
    const said = await text('#explore-why');
    check('a drag released off the board, then a click: the unit, and no refusal',
          (await boardShown()) !== board && said.trim() === '',
          first.join(' to ') + ': said "' + said + '"');
    const after = await text('#explore-status');
    await page.keyboard.press('u');
    await changed(after);
  }
  const played = [];
  for (let n = 0; n < 2; n++) {
    const board = await boardShown();
    let done = false;
    for (let sq = 0; sq < 64 && !done; sq++) {
      if (!own(board[sq])) continue;
      const name = FILES[sq % 8] + RANKS[sq >> 3];
      await clickSquare(name);
      const targets = await page.$$eval('#targets rect', (r) => r.map((x) => x.dataset.square));
      if (!targets.length) continue;
      const steps = await text('#explore-status');
      if (n === 0) {
        await clickSquare(targets[0]);
      } else {
        await page.keyboard.press('Escape');
        await page.mouse.move(...(await centre(name)));
        await page.mouse.down();
        await page.mouse.move(...(await centre(targets[0])), { steps: 4 });
        await page.mouse.up();
      }
      await changed(steps);
      played.push([name, targets[0]]);
      done = true;
    }
  }
  const status = await text('#explore-status');
  const two = await boardShown();
  check('two units played on the replay\'s board, tapped and dragged', played.length === 2 &&
        /2 of 4 steps/.test(status) && two !== before, status);
  // The play page's keys: U undoes the second unit; the keyboard's square plays it again.
  await page.keyboard.press('u');
  await changed(status);
  const one = await text('#explore-status');
  const walk = async (from, to) => {
    const [fc, fr] = [FILES.indexOf(from[0]), RANKS.indexOf(from[1])];
    const [tc, tr] = [FILES.indexOf(to[0]), RANKS.indexOf(to[1])];
    for (let i = 0; i < Math.abs(tc - fc); i++) await page.keyboard.press(tc > fc ? 'ArrowRight' : 'ArrowLeft');
    for (let i = 0; i < Math.abs(tr - fr); i++) await page.keyboard.press(tr > fr ? 'ArrowDown' : 'ArrowUp');
    await page.keyboard.press('Enter');
  };
  await page.locator('#board').focus();
  const home = side === 0 ? 'e2' : 'e7';  // where the keyboard's square starts, as on the play page
  await walk(home, played[1][0]);
  await walk(played[1][0], played[1][1]);
  await changed(one);
  check('U undoes a unit and the keys play it again', /1 of 4 steps/.test(one) &&
        (await boardShown()) === two, one + ' / ' + (await text('#explore-status')));
  // A piece that cannot move, or one taken four squares away, is refused in the rules' words.
  const board = await boardShown();
  const sq = [...board].findIndex((l, i) => own(l) && (i >> 3) >= 2 && (i >> 3) <= 5);
  if (sq >= 0) {
    await clickSquare(FILES[sq % 8] + RANKS[sq >> 3]);
    if (await page.locator('#targets rect').count())
      await clickSquare(FILES[(sq % 8 + 4) % 8] + RANKS[sq >> 3]);
    check('a gesture the rules refuse is said in their words',
          /^[A-Za-z] [a-h][1-8]( to [a-h][1-8])?: \S/.test(await text('#explore-why')),
          await text('#explore-why'));
  }
  await page.click('#explore-finish');
  await page.waitForSelector('#explore-score', { timeout: 60000 });
  const reply = await text('#explore-reply'), score = await text('#explore-score');
  check('seeker\'s reply and its score shown', /^seeker answered \d+[wb] \S/.test(reply) &&
        /about \d+ % to win for you: score -?\d+/.test(score), reply + ' / ' + score);
  check('the record is not touched by the branch',
        JSON.stringify((await gameData()).turns) === JSON.stringify(G.turns), 'changed');
  await page.click('#explore-back');
  check('back to the game as it was', (await boardShown()) === before &&
        await page.isHidden('#explore-box') &&
        (await page.getAttribute('#turns li.current', 'data-turn')) === String(at),
        await boardShown());

  // A branch left while seeker thinks: its answer, when it comes, changes nothing on the board.
  await page.click('#explore');
  await page.waitForFunction(() => /your units/.test(document.getElementById('explore-status').textContent));
  for (const [f, t] of played) {
    const s = await text('#explore-status');
    await clickSquare(f);
    await clickSquare(t);
    await changed(s);
  }
  await page.click('#explore-finish');
  await page.click('#explore-back');
  await page.waitForTimeout(2000);
  check('a branch left while seeker thinks stays left', (await boardShown()) === before &&
        await page.isHidden('#explore-box') && !(await page.isDisabled('#explore')),
        await boardShown());

  // The choice of a push or pull, at a desktop's height (the tools below the fold), opens in view
  // and scrolls nothing: rank 8 stays where it was. From the latest position where a gesture of
  // the person has several meanings, found by trying each piece's marked squares.
  await page.setViewportSize({ width: 1280, height: 800 });
  {
    const top = () => page.evaluate(() => window.scrollTo(0, 0));
    let found = null;
    for (let t = G.turns.length - 1; t > 0 && !found; t--) {
      await page.click(`#turns li[data-turn="${t}"] button`);
      await page.click('#explore');
      await page.waitForFunction(() => /your units|over|No turn/.test(
        document.getElementById('explore-status').textContent + document.getElementById('explore-why').textContent));
      const mineHere = (l) => l !== '-' && (l === l.toUpperCase()) === (G.turns[t].side === 0);
      const board = await boardShown();
      if (/your units/.test(await text('#explore-status'))) {
        for (let sq = 0; sq < 64 && !found; sq++) {
          if (!mineHere(board[sq])) continue;
          const name = FILES[sq % 8] + RANKS[sq >> 3];
          await top();
          await clickSquare(name);
          const targets = await page.$$eval('#targets rect', (r) => r.map((x) => x.dataset.square));
          for (const to of targets) {
            const s = await text('#explore-status');
            if (!(await page.locator(`#pieces .piece[data-sq="${name}"].picked`).count()))
              await clickSquare(name);
            await clickSquare(to);
            if (await page.isVisible('#explore-chooser')) {
              found = [name, to];
              await page.keyboard.press('Escape');
              break;
            }
            await changed(s);
            const after = await text('#explore-status');
            await page.keyboard.press('u');
            await changed(after);
          }
        }
      }
      if (!found) await page.click('#explore-back');
    }
    check('a gesture with several meanings was found to explore', !!found, 'none in the game');
    if (found) {
      await top();
      const before = await page.locator('#squares').boundingBox();
      await clickSquare(found[0]);
      await clickSquare(found[1]);
      await page.waitForSelector('#explore-chooser:not([hidden])');
      await page.waitForTimeout(200);
      const board = await page.locator('#squares').boundingBox();
      const chooser = await page.locator('#explore-chooser').boundingBox();
      check('the chooser keeps rank 8 where it was, and is in view itself',
            board.y === before.y && chooser.y >= 0 && chooser.y + chooser.height <= 800,
            found.join(' to ') + ': rank 8 at y ' + before.y + ' -> ' + board.y + ', chooser ' +
            chooser.y + '..' + (chooser.y + chooser.height));
      await page.keyboard.press('Escape');
      await page.click('#explore-back');
    }
  }
  await page.setViewportSize({ width: 1280, height: 1300 });

  // 2. The analysis in the worker.
  await page.click('#turns li[data-turn="0"] button');
  await page.click('#analyse');
  {
    // Clicks answered while seeker thinks: the turns move on, every time, before seeker is done.
    const answered = [];
    for (let k = 1; k <= 3; k++) {
      const t0 = Date.now();
      await page.click('#next');
      await page.waitForFunction((n) => document.querySelector('#turns li.current').dataset.turn === String(n), k);
      answered.push([Date.now() - t0, await page.getAttribute('#analyse-progress', 'data-done')]);
    }
    check('the page answers clicks while the analysis runs',
          answered.every(([ms, done]) => ms < 1000 && Number(done) < G.turns.length),
          JSON.stringify(answered));
    await page.waitForSelector('#analyse-progress[data-seconds]', { timeout: 600000 });
    const shown = await page.evaluate(() => window.ReplayTools.last);
    console.log('analysed in the worker at depth ' + shown.depth + ': ' +
                shown.positions.length + ' positions in ' +
                (await page.getAttribute('#analyse-progress', 'data-seconds')) + ' s');
    const native = analysisOf(path.resolve(bin), record, shown.depth, shown.seed);
    const differ = [];
    for (const p of native.positions) {
      const q = (shown.positions || []).find((x) => x.index === p.index);
      if (!q || q.move !== p.move || q.score !== p.score ||
          JSON.stringify(q.line) !== JSON.stringify(p.line))
        differ.push(p.label + ': ' + JSON.stringify(q) + ' vs ' + JSON.stringify(p));
    }
    check('the worker\'s analysis is the native seeker\'s, position by position',
          differ.length === 0 && shown.positions.length === native.positions.length,
          differ.slice(0, 3).join('; '));
    check('the graph is drawn', (await page.locator('#graph path').count()) > 0, 'no path');
    const mark = shown.positions.find((p) => p.mark);
    if (mark) {
      await page.click(`#turns li[data-turn="${mark.index + 1}"] button`);
      check('a marked turn opened', (await text('#analysis-turn')).includes(mark.mark),
            await text('#analysis-turn'));
    }
  }
  check('every file the pages asked for is served', missing.length === 0, missing.join(' '));
} catch (e) {
  broke(e);
} finally {
  await close();
  server.close();
}
process.exit(end());
