// Checks the static site's replay page (scripts/site.sh) in headless Chromium, at the desktop's
// size and a phone's, served as site_probe.mjs serves it:
//   node site_replay_probe.mjs SITE_DIR
// The start form's list of bots shows each bot's rating. A kept game's replay (replay.html#ID)
// keeps its address as the person steps through it, and a reload shows the same game; the
// downloaded record of a resigned game, opened in the replay page, says how the game ended; a
// record with a line the rules refuse is shown up to that line, with the program's words for
// why; no page asks for an icon the site does not have.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the static server, script errors). The exit status is 1 when
// anything failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, serverChecks, startBrowser } from './probe.mjs';

const [siteDir] = process.argv.slice(2);
setTimeout(() => {
  console.log('FAIL the probe ran past 4 minutes');
  process.exit(1);
}, 240000).unref();
const { server, origin, base } = await serveSite(siteDir);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'site-replay-'));

// The usual setups, then a turn of white's, then a black turn whose last step moves a white
// rabbit that is not there: the bots' own replay would place it (a seventeenth white piece).
const ILLEGAL = [
  '1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2',
  '1b ha8 db8 cc8 ed8 me8 cf8 dg8 hh8 ra7 rb7 rc7 rd7 re7 rf7 rg7 rh7',
  '2w Ee2n Ee3n Ee4e Ef4e',
  '2b rd7s rd6s rd5s Rg7s',
].join('\n') + '\n';

const SIZES = [
  { name: 'desktop', width: 1280, height: 800, hasTouch: false },
  { name: 'phone', width: 390, height: 844, hasTouch: true },
];

let failed = 0;
for (const size of SIZES) {
  const { page, close } = await startBrowser('site-replay-' + size.name, size);
  const { check: ok, broke, end } = serverChecks(page, origin);
  const check = (what, good, detail) => ok(size.name + ': ' + what, good, detail);
  const missing = [];  // addresses of this site answered 404
  page.on('response', (r) => { if (r.status() === 404) missing.push(r.url()); });
  // The browser's own requests (the icon) show only as its console's words.
  page.on('console', (m) => {
    if (m.type() === 'error' && /status of 404/.test(m.text()))
      missing.push(page.url() + ': ' + m.text());
  });
  const whitePieces = () => page.locator('#pieces .piece.w').count();
  const openRecord = async (name, text) => {
    const file = path.join(work, size.name + '-' + name);
    fs.writeFileSync(file, text);
    await page.goto(base + 'replay.html');
    await page.setInputFiles('#record-file', file);
    await page.waitForSelector('#turns li');
  };
  try {
    // 1. A game against roller, resigned at once: kept in this browser, over.
    await page.goto(base);
    await page.waitForSelector('#bot-choice option', { state: 'attached' });
    // The offered bots, each with how strong it is, as the rules word it.
    const listed = (await page.evaluate(() => window.Backend.bots())).bots;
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
    await page.waitForURL(/#[0-9a-f]{32}$/);
    const id = new URL(page.url()).hash.slice(1);
    await page.waitForFunction((i) => window.Backend.game(i).then((g) => g.your_turn), id);
    await page.click('#setup-done');
    await page.waitForFunction((i) => window.Backend.game(i).then((g) => g.phase === 'play' &&
                                                                  g.your_turn), id);
    await page.click('#resign');
    await page.click('#resign');  // asked once more
    await page.waitForFunction(() => !document.getElementById('outcome').hidden);
    const over = await page.evaluate((i) => window.Backend.game(i), id);

    // 2. Its record as a file: opened in the replay page, it says how the game ended.
    await page.waitForSelector('#download', { state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    const file = path.join(work, size.name + '-kept.txt');
    await download.saveAs(file);
    await openRecord('kept-again.txt', fs.readFileSync(file, 'utf8'));
    const result = await page.locator('#result').textContent();
    const reason = await page.locator('#reason').textContent();
    check('the downloaded record says how the game ended',
          result.startsWith(over.end.winner) && reason === over.end.text,
          `replayed "${result}: ${reason}", the game ${JSON.stringify(over.end)}`);

    // 3. The replay of the kept game: its address stays, and a reload shows it again (opened
    //    from the list, as a person does: not a jump within the page shown).
    await page.goto(base);
    await page.goto(base + 'replay.html#' + id);
    await page.waitForSelector('#turns li');
    await page.keyboard.press('End');
    check('the address keeps the game', new URL(page.url()).hash === '#' + id, page.url());
    await page.reload();
    await page.waitForSelector('#turns li', { timeout: 10000 }).catch(() => {});
    check('a reload shows the kept game again',
          (await page.locator('#turns li').count()) > 0 &&
          (await page.locator('#record-file').count()) === 0,
          'turns ' + (await page.locator('#turns li').count()) + ', file picker ' +
          (await page.locator('#record-file').count()));

    // 4. A record with a line the rules refuse: the game up to it, and why.
    await openRecord('illegal.txt', ILLEGAL);
    const refused = (await page.locator('#refused').count())
      ? await page.locator('#refused').textContent() : '';
    check('the refused line is named with the reason',
          refused.includes('line 4') && refused.includes('2b rd7s rd6s rd5s Rg7s'), refused);
    await page.click('#last');
    check('the game is shown up to the refused line, no piece made up',
          (await page.locator('#turns li').count()) === 2 && (await whitePieces()) === 16,
          'turns ' + (await page.locator('#turns li').count()) + ', white pieces ' +
          (await whitePieces()));

    // 5. Every page, and no icon asked for that is not there.
    await page.goto(base + 'rules.html');
    await page.waitForLoadState('load');
    check('no address of the site is missing', missing.length === 0, missing.join(' '));
  } catch (e) {
    broke(e);
  }
  if (end()) failed++;
  await close();
}
server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
