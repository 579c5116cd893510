// Checks the static site (scripts/site.sh) in headless Chromium at the edges of a browser's
// storage, served as site_probe.mjs serves it:
//   node site_edges_probe.mjs SITE_DIR RECORD_REFEREE
// One game open in two tabs, one reloaded while the bot thinks: one bot runs at a time and no
// answer for a position gone by is played (the record replayed by RECORD_REFEREE, the native
// referee); two tabs in step, a unit sent on a version gone by refused; a reload while the bot thinks goes on with its clock; a storage too full for the
// bot's answer: plain words and no bot run again and again; stored games that cannot be read
// (and an index that cannot) among good ones: the good ones listed, the bad one named with a
// Delete that works.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N"
// (requests to anything but the static server, script errors). The exit status is 1 when
// anything failed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serveSite, serverChecks, startBrowser } from './probe.mjs';

const [siteDir, referee] = process.argv.slice(2);
setTimeout(() => {
  console.log('FAIL the probe ran past 8 minutes');
  process.exit(1);
}, 480000).unref();
const { server, origin, base } = await serveSite(siteDir);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'site-edges-'));

const { context, page, close } = await startBrowser('site-edges');
// Every tab tells when a bot's worker starts and ends, to count the runs and how many at once.
const runs = [];  // {tab, what: 'start' | 'end', at}
await context.addInitScript(() => {
  const Real = window.Worker;
  window.Worker = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', () => console.log('bot-run end'));
    }
    postMessage(m) {
      console.log('bot-run start');
      super.postMessage(m);
    }
    terminate() {
      console.log('bot-run end');
      super.terminate();
    }
  };
});
const watch = (p, tab) => {
  p.on('console', (m) => {
    const w = /^bot-run (start|end)$/.exec(m.text());
    if (w) runs.push({ tab, what: w[1], at: Date.now() });
  });
  // A page left or reloaded takes its workers with it.
  p.on('framenavigated', (f) => {
    if (f === p.mainFrame()) runs.push({ tab, what: 'gone', at: Date.now() });
  });
};
watch(page, 1);
const { check, broke, end } = serverChecks(page, origin);

// The most bots running at once in the runs seen since index `from`.
const mostAtOnce = (from = 0) => {
  const running = new Map();
  let most = 0;
  for (const r of runs.slice(from)) {
    const n = running.get(r.tab) || 0;
    running.set(r.tab, r.what === 'start' ? n + 1 : r.what === 'end' ? Math.max(0, n - 1) : 0);
    most = Math.max(most, [...running.values()].reduce((a, b) => a + b, 0));
  }
  return most;
};
const startsSince = (from) => runs.slice(from).filter((r) => r.what === 'start').length;

try {
  const view = (p, id) => p.evaluate((i) => window.Backend.game(i), id);
  const waitFor = async (p, id, cond, ms = 60000) => {
    const until = Date.now() + ms;
    let g = await view(p, id);
    while (!cond(g) && Date.now() < until) {
      await p.waitForTimeout(50);
      g = await view(p, id);
    }
    return g;
  };
  const start = async (p, bot, colour) => {
    await p.goto(base);
    await p.waitForSelector('#bot-choice option', { state: 'attached' });
    await p.selectOption('#bot-choice', bot);
    await p.check(`input[value=${colour}]`);
    await p.click('#start');
    await p.waitForURL(/#[0-9a-f]{32}$/);
    const id = new URL(p.url()).hash.slice(1);
    await waitFor(p, id, (g) => g.phase === 'setup' && g.your_turn);
    await p.click('#setup-done');
    await waitFor(p, id, (g) => g.phase === 'play' && g.your_turn);
    return id;
  };
  // The person's turn played at once, as soon as it is due: the first legal unit until the turn
  // can end. (Through the page's back end: a person by mouse waits for the bot's answer to be
  // shown step by step, and the faults here need the turn played while the other tab thinks.)
  const quickTurn = (p, id) => p.evaluate(async (i) => {
    let g = await window.Backend.game(i);
    while (g.your_turn && g.phase === 'play' && !g.turn.can_finish && g.turn.legal.length)
      g = await window.Backend.act(i, 'unit', { unit: g.turn.legal[0].text });
    if (g.turn && g.turn.can_finish) g = await window.Backend.act(i, 'finish', {});
    return g;
  }, id);
  const resign = (p, id) => p.evaluate((i) => window.Backend.act(i, 'resign', {}), id);
  const refereeSays = async (p, id) => {
    await p.goto(base + '#' + id);
    await p.waitForSelector('#pieces .piece');
    const [download] = await Promise.all([p.waitForEvent('download'), p.click('#download')]);
    const file = path.join(work, id + '.txt');
    await download.saveAs(file);
    try {
      return execFileSync(referee, [file], { encoding: 'utf8' }).trim();
    } catch (e) {
      return 'refused: ' + (e.stdout || e.message).trim();
    }
  };
  const thinkingShown = async (p) => {
    const text = await p.locator('#thinking').textContent();
    const m = /thinking: (\d+\.\d) s/.exec(text);
    return m ? Number(m[1]) : NaN;
  };

  // 1. One game in two tabs; the second reloaded while the bot thinks, the person playing on in
  // the first as soon as the bot has answered.
  {
    const id = await start(page, 'seeker-3s', 'white');
    const other = await context.newPage();
    watch(other, 2);
    await other.goto(base + '#' + id);
    await other.waitForSelector('#pieces .piece');
    const from = runs.length;
    let g;
    // The reload every other turn, so that the reloaded tab's bot, had it run, would answer in
    // the next turn.
    for (let round = 0; round < 4; round++) {
      g = await quickTurn(page, id);
      if (round % 2 === 0) {
        await page.waitForTimeout(1500);
        await other.reload();
        await other.waitForSelector('#pieces .piece');
      }
      g = await waitFor(page, id, (x) => x.your_turn || x.phase === 'over', 30000);
      if (g.phase === 'over') break;
    }
    check('two tabs: the bot answers every turn in its rules', g.phase === 'play' && g.your_turn,
          JSON.stringify(g.end || g.phase));
    check('two tabs: one bot runs at a time', mostAtOnce(from) === 1,
          `${mostAtOnce(from)} at once`);
    if (g.phase !== 'over') await resign(page, id);
    await other.close();
    const verdict = await refereeSays(page, id);
    check('two tabs: the record stands by the native referee', verdict.startsWith('stands: '),
          verdict);
  }

  // 1b. Two tabs of one game in step: a unit played in one is drawn in the other within a second,
  // and a unit sent from a tab on the version it showed before is refused with the game as it
  // stands, never played.
  {
    const drawn = (p) => p.evaluate(() => {
      const board = Array(64).fill('-');
      for (const q of document.querySelectorAll('#pieces .piece')) {
        const sq = q.getAttribute('data-sq');
        board['abcdefgh'.indexOf(sq[0]) + 8 * '87654321'.indexOf(sq[1])] =
          q.getAttribute('data-piece');
      }
      return board.join('');
    });
    const id = await start(page, 'roller', 'white');
    const other = await context.newPage();
    watch(other, 3);
    await other.goto(base + '#' + id);
    await other.waitForSelector('#pieces .piece');
    const shown = await view(other, id);
    const act = (p, unit, version) => p.evaluate(async ([i, u, v]) => {
      try {
        return await window.Backend.act(i, 'unit', { unit: u, version: v });
      } catch (e) {
        return { status: e.status, error: e.message, game: e.game };
      }
    }, [id, unit, version]);
    const played = await act(page, shown.turn.legal[0].text, shown.version);
    const startedAt = Date.now();
    let took = -1;
    while (Date.now() - startedAt < 3000 && took < 0) {
      if ((await drawn(other)) === played.turn.board) took = Date.now() - startedAt;
      else await other.waitForTimeout(20);
    }
    check('two tabs: a unit in one is drawn in the other within a second',
          took >= 0 && took < 1000, took < 0 ? 'never' : took + ' ms');
    const refused = await act(other, shown.turn.legal[1].text, shown.version);
    check('two tabs: a unit sent on a version gone by is refused with the game as it stands',
          refused.status === 409 && refused.error === 'the game changed' && refused.game &&
          refused.game.version === played.version, JSON.stringify(refused).slice(0, 200));
    const now = await view(page, id);
    check('two tabs: the refused unit is not played',
          now.version === played.version && now.turn.steps_used === played.turn.steps_used,
          now.version + ' ' + now.turn.steps_used);
    await resign(page, id);
    await other.close();
  }

  // 2. A reload while the bot thinks: its clock goes on from where it was.
  {
    const id = await start(page, 'seeker-10s', 'white');
    await quickTurn(page, id);
    await page.waitForFunction(() => /thinking: [3-9]\.\d s/.test(
      document.getElementById('thinking').textContent), null, { timeout: 15000 });
    const before = await thinkingShown(page);
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('thinking').hidden, null,
                               { timeout: 10000 }).catch(() => {});
    const after = await thinkingShown(page);
    check('a reload while the bot thinks: its clock does not go back', after >= before,
          `${before} s before the reload, ${after} s after`);
    await resign(page, id);
  }

  // 3. The storage full when the bot's answer is to be kept. Filled to the last character by
  // filler keys (their count returned).
  const fill = () => {
    let n = 0;
    for (let size = 1 << 20; size >= 1;) {
      try {
        localStorage.setItem('filler.' + n, 'x'.repeat(size));
        n++;
      } catch (e) {
        size >>= 1;
      }
    }
    return n;
  };
  {
    await page.goto(base);
    await page.evaluate(() => localStorage.clear());
    const id = await start(page, 'seeker-1s', 'white');
    await quickTurn(page, id);
    const from = runs.length;
    const fillers = await page.evaluate(fill);
    await page.waitForTimeout(6000);
    const said = await page.locator('#game-view').textContent();
    check('a full storage: the bot is not run again and again', startsSince(from) <= 1,
          `${startsSince(from)} runs in 6 s`);
    check('a full storage: said in plain words', /storage for this site is full/.test(said) &&
          !/Failed to execute/.test(said), said.replace(/\s+/g, ' ').slice(0, 300));
    // Room made, the game goes on after a reload.
    const free = (n) => page.evaluate((k) => {
      for (let i = 0; i < k; i++) localStorage.removeItem('filler.' + i);
    }, n);
    await free(fillers);
    await page.reload();
    let g = await waitFor(page, id, (x) => x.your_turn || x.phase === 'over', 20000);
    check('a full storage freed: the bot answers', g.your_turn && g.phase === 'play',
          JSON.stringify(g.end || g.phase));
    // The person's own unit, on the board, in a storage full again: the same words, not the
    // browser's.
    await page.waitForSelector('#pieces .piece');
    await page.waitForFunction(() => /^Your turn/.test(document.getElementById('status').textContent));
    const again = await page.evaluate(fill);
    const u = g.turn.legal[0];
    const own = u.steps.find((st) => st.p === st.p.toUpperCase());
    for (const sq of [own.f, own.t]) {
      const name = 'abcdefgh'[sq % 8] + '87654321'[sq >> 3];
      const box = await page.locator(`#squares rect[data-square="${name}"]`).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    if (await page.locator('#chooser').isVisible())
      await page.click(`#chooser button[data-unit="${u.text}"]`);
    await page.waitForFunction(() => document.getElementById('why').textContent.length > 0, null,
                               { timeout: 5000 }).catch(() => {});
    const why = await page.locator('#why').textContent();
    check("a full storage: the person's unit is refused in plain words",
          /storage for this site is full/.test(why) && !/Failed to execute/.test(why), why);
    await free(again);
  }

  // 4. Stored games that cannot be read among good ones.
  {
    await page.goto(base);
    await page.evaluate(() => localStorage.clear());
    const good = [];
    for (const bot of ['roller', 'seeker-d2'])
      good.push((await page.evaluate((b) => window.Backend.create(b, 'black'), bot)).id);
    const bad = 'badbadbadbadbadbadbadbadbadbad00';
    const trap = 'badbadbadbadbadbadbadbadbadbad01';
    await page.evaluate(([b, t, g]) => {
      const ids = JSON.parse(localStorage.getItem('site.games'));
      localStorage.setItem('site.game.' + b, '{"id": "' + b + '", "bot": "rol');
      const over = JSON.parse(localStorage.getItem('site.game.' + g));
      over.id = t;
      over.end = { reason: 'resignation', winner: 100000000, detail: '' };
      delete over.units;
      localStorage.setItem('site.game.' + t, JSON.stringify(over));
      localStorage.setItem('site.games', JSON.stringify([...ids, b, t]));
    }, [bad, trap, good[0]]);
    await page.reload();
    await page.waitForSelector('#games tbody tr', { timeout: 10000 }).catch(() => {});
    const listed = async () => page.locator('#games tbody tr[data-game]').evaluateAll(
      (rows) => rows.map((r) => r.getAttribute('data-game')));
    let rows = await listed();
    check('unreadable stored games: the good ones are listed',
          good.every((x) => rows.includes(x)), JSON.stringify(rows));
    const badRow = page.locator(`#games tbody tr[data-unreadable="${bad}"]`);
    const trapRow = page.locator(`#games tbody tr[data-unreadable="${trap}"]`);
    const badText = (await badRow.count()) ? await badRow.textContent() : '';
    check('unreadable stored games: each is named with why',
          badText.includes(bad) && /JSON/.test(badText) && (await trapRow.count()) === 1 &&
          /winner/.test(await trapRow.textContent()), badText);
    if (await badRow.count()) {
      await badRow.locator('button.delete').click();
      await badRow.locator('button.delete').click().catch(() => {});
      await page.waitForFunction((b) => !document.querySelector(`tr[data-unreadable="${b}"]`),
                                 bad, { timeout: 5000 }).catch(() => {});
    }
    const kept = await page.evaluate((b) => [JSON.parse(localStorage.getItem('site.games')),
                                             localStorage.getItem('site.game.' + b)], bad);
    rows = await listed();
    check('unreadable stored games: Delete removes one',
          !kept[0].includes(bad) && kept[1] === null && (await badRow.count()) === 0 &&
          good.every((x) => rows.includes(x)), JSON.stringify(kept));

    // An index that is not JSON: said, and the games found again.
    await page.evaluate(() => localStorage.setItem('site.games', '["abc'));
    await page.reload();
    await page.waitForSelector('#games tbody tr', { timeout: 10000 }).catch(() => {});
    rows = await listed();
    const said = await page.locator('#start-view').textContent();
    check('a broken index: said, and the games listed again',
          good.every((x) => rows.includes(x)) && /could not be read/.test(said),
          JSON.stringify(rows) + ' ' + said.replace(/\s+/g, ' ').slice(0, 200));
  }
} catch (e) {
  broke(e);
} finally {
  await close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(end());
