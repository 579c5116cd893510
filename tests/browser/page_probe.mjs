// Opens a game page in headless Chromium, performs actions on it as a person would, and after
// each one prints what the page shows, read from its drawing only:
//   node page_probe.mjs PAGE.html [--size=WxH] ACTION...
// Actions: key:NAME (a key press such as ArrowRight, Shift+ArrowRight, End), click:K (the turn K
// in the list of turns), slider:K, button:ID, open:NAME (the page opened afresh at the address
// PAGE.html#NAME), wait:MS, shot:PATH (a screenshot, once the captured pieces have faded).
// Each action prints one line:
//   ACTION turn=K slider=V board=<64 characters, a8 first, '-' for empty> arrows=N ghosts=N
//          traps=<64 characters, a8 first, 'x' where a trap square is drawn, else '-'>
// The last line is "requests=N errors=N": requests for anything but the page itself, and
// script errors. The exit status is 1 when either is not 0.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startBrowser } from './probe.mjs';

const args = process.argv.slice(2);
const pagePath = path.resolve(args.shift());
let width = 1280, height = 860;
const actions = [];
for (const a of args) {
  const m = /^--size=(\d+)x(\d+)$/.exec(a);
  if (m) [width, height] = [Number(m[1]), Number(m[2])];
  else actions.push(a);
}

const FILES = 'abcdefgh', RANKS = '87654321';
const { page, close } = await startBrowser('viewer-probe', { width, height });
let status = 0;
try {
  const url = pathToFileURL(pagePath).href;
  const foreign = [], errors = [];
  page.on('request', (r) => { if (r.url().split('#')[0] !== url) foreign.push(r.url()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);

  const state = () => page.evaluate(([files, ranks]) => {
    const board = Array(64).fill('-');
    for (const p of document.querySelectorAll('#pieces .piece')) {
      const sq = p.getAttribute('data-sq');
      board[files.indexOf(sq[0]) + 8 * ranks.indexOf(sq[1])] = p.getAttribute('data-piece');
    }
    const traps = Array(64).fill('-');
    for (const r of document.querySelectorAll('#squares rect.trap')) {
      const sq = r.getAttribute('data-square');
      traps[files.indexOf(sq[0]) + 8 * ranks.indexOf(sq[1])] = 'x';
    }
    const current = document.querySelectorAll('#turns li.current');
    return {
      turn: current.length === 1 ? current[0].dataset.turn : 'none',
      slider: document.getElementById('slider').value,
      board: board.join(''),
      traps: traps.join(''),
      arrows: document.querySelectorAll('#arrows .arrow').length,
      ghosts: document.querySelectorAll('#ghosts .piece.captured').length,
    };
  }, [FILES, RANKS]);
  const report = async (what) => {
    const s = await state();
    console.log(`${what} turn=${s.turn} slider=${s.slider} board=${s.board} ` +
                `arrows=${s.arrows} ghosts=${s.ghosts} traps=${s.traps}`);
  };

  await report('load');
  for (const a of actions) {
    const [kind, ...rest] = a.split(':');
    const arg = rest.join(':');
    if (kind === 'key') {
      await page.keyboard.press(arg);
    } else if (kind === 'click') {
      await page.click(`#turns li[data-turn="${arg}"] button`);
    } else if (kind === 'slider') {
      await page.$eval('#slider', (e, v) => {
        e.value = v;
        e.dispatchEvent(new Event('input', { bubbles: true }));
      }, arg);
    } else if (kind === 'button') {
      await page.click('#' + arg);
    } else if (kind === 'open') {
      // The page opened afresh at an address naming a turn: "#23" or a record label "#11w".
      await page.goto(url + '#' + arg);
      await page.reload();
    } else if (kind === 'wait') {
      await page.waitForTimeout(Number(arg));
    } else if (kind === 'shot') {
      await page.waitForTimeout(1800);
      await page.screenshot({ path: arg });
    } else {
      throw new Error('unknown action ' + a);
    }
    await report(a);
  }
  console.log(`requests=${foreign.length} errors=${errors.length}`);
  for (const f of foreign) console.error('request: ' + f);
  for (const e of errors) console.error('error: ' + e);
  if (foreign.length || errors.length) status = 1;
} finally {
  await close();
}
process.exit(status);
