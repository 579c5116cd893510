// Checks in headless Chromium the start page's list of games on playserver: a page of them at a
// time with a way to the older ones, a game deleted after a second click, and a game whose bot
// the server no longer offers shown as stopped, readable, with nothing to do in it.
//   node list_probe.mjs http://127.0.0.1:PORT/ STOPPED_GAME_ID
// The server holds the stopped game (made first) and 50 games after it.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the server, script errors). The exit status is 1 when anything failed.
import { serverChecks, startBrowser } from './probe.mjs';

const [base, stoppedId] = process.argv.slice(2);
const origin = new URL(base).origin;

const { page, close } = await startBrowser('list-probe');
const { check, broke, end } = serverChecks(page, origin);
try {
  const rows = () => page.locator('#games tbody tr');
  const total = async () => (await (await fetch(origin + '/api/games')).json()).total;

  // 1. The newest page of games, and the way to the older ones.
  await page.goto(base);
  await page.waitForSelector('#games tbody tr');
  check('the first page holds 50 games', (await rows().count()) === 50, await rows().count());
  const range = await page.locator('#games-range').textContent();
  check('the page says which games it shows', range === 'games 1 to 50 of 51', range);
  check('older games can be reached', await page.locator('#older-games').isVisible(), 'hidden');
  check('no newer games', await page.locator('#newer-games').isHidden(), 'visible');

  // 2. The older page: the first game made, stopped with its reason.
  await page.click('#older-games');
  await page.waitForFunction(() => document.querySelectorAll('#games tbody tr').length === 1);
  const row = page.locator(`#games tbody tr[data-game="${stoppedId}"]`);
  const state = (await row.locator('td').nth(3).textContent()) || '';
  check('the stopped game says why', state.startsWith('stopped: ') && state.includes('"gone"'),
        state);
  check('newer games can be reached', await page.locator('#newer-games').isVisible(), 'hidden');

  // 3. The stopped game opens, readable, with nothing to do but leave or replay.
  await row.locator('a').click();
  await page.waitForURL(/\/game\/[0-9a-f]{32}$/);
  await page.waitForSelector('#game-view:not([hidden])');
  await page.waitForFunction(() => document.getElementById('status').textContent.length > 0);
  const status = await page.locator('#status').textContent();
  check('the stopped game cannot go on', status.startsWith('This game cannot go on: ') &&
        status.includes('"gone"'), status);
  const visible = [];
  for (const id of ['default-setup', 'shuffle', 'setup-done', 'undo', 'finish', 'resign'])
    if (await page.locator('#' + id).isVisible()) visible.push(id);
  check('no action is offered', visible.length === 0, visible.join(' '));
  check('its replay can be opened', await page.locator('#replay-link').isVisible(), 'hidden');

  // 4. Back on the list, a game is deleted after a second click, and the list is one page again.
  await page.click('#new');
  await page.waitForSelector('#games tbody tr');
  if (await page.locator('#newer-games').isVisible()) {
    await page.click('#newer-games');
    await page.waitForFunction(() => document.querySelectorAll('#games tbody tr').length === 50);
  }
  const victim = rows().nth(0);
  const victimId = await victim.getAttribute('data-game');
  await victim.locator('button.delete').click();
  const asked = await victim.locator('button.delete').textContent();
  check('deleting asks once more', asked !== 'Delete' && (await total()) === 51, asked);
  await victim.locator('button.delete').click();
  await page.waitForFunction(
    (id) => !document.querySelector(`#games tbody tr[data-game="${id}"]`), victimId);
  check('the game is deleted', (await total()) === 50, await total());
  const gone = await fetch(origin + '/api/games/' + victimId);
  check('the deleted game is gone from the server', gone.status === 404, gone.status);
  await page.waitForFunction(() => document.getElementById('older-games').hidden);
  check('one page holds every game again', (await rows().count()) === 50 &&
        (await page.locator('#games-range').textContent()) === '', await rows().count());
} catch (e) {
  broke(e);
} finally {
  await close();
}
process.exit(end());
