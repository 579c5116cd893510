// Opens a game page in headless Chromium and checks how its pieces are drawn, at the desktop's
// size and a phone's:
//   node pieces_probe.mjs PAGE.html [SHOT_DIR]
// Each piece a picture of its animal (no letter drawn), one drawing per kind and colour, its
// letter and square kept as its title; each side's outline standing out from every kind of
// square; the "Letters" choice drawing letters instead, kept over a reload, and back again.
// Prints one line per check: "ok NAME" or "FAIL NAME: what differs"; then "requests=N errors=N";
// the exit status is 1 when anything failed. With SHOT_DIR, a screenshot per size there.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startBrowser } from './probe.mjs';

const [pagePath, shotDir] = process.argv.slice(2);
const url = pathToFileURL(path.resolve(pagePath)).href;
let failures = 0, foreign = 0, errors = 0;

// The pieces as drawn: square, letter, title, whether a picture or a letter, its drawing.
const drawn = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#pieces .piece')].map((g) => ({
    sq: g.getAttribute('data-sq'),
    letter: g.getAttribute('data-piece'),
    title: g.querySelector('title') ? g.querySelector('title').textContent : '',
    picture: !!g.querySelector('.animal .body'),
    text: g.querySelector('text') ? g.querySelector('text').textContent : '',
    d: g.querySelector('.animal .body') ? g.querySelector('.animal .body').getAttribute('d') : '',
    edge: g.querySelector('.animal .edge')
      ? getComputedStyle(g.querySelector('.animal .edge')).stroke : '',
  })));

// Contrast of two CSS colours as the WCAG defines it.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

for (const size of [{ name: 'desktop', width: 1280, height: 800 },
                    { name: 'phone', width: 390, height: 844, hasTouch: true }]) {
  const { page, close } = await startBrowser('pieces-probe', size);
  const check = (what, good, detail) => {
    console.log((good ? 'ok ' : 'FAIL ') + size.name + ': ' + what + (good ? '' : ': ' + detail));
    if (!good) failures++;
  };
  page.on('request', (r) => { if (r.url().split('#')[0] !== url) foreign++; });
  page.on('pageerror', () => errors++);
  page.on('console', (m) => { if (m.type() === 'error') errors++; });
  try {
    await page.goto(url);
    await page.waitForSelector('#pieces .piece');
    let pieces = await drawn(page);
    check('every piece a picture, no letter drawn',
          pieces.length > 0 && pieces.every((p) => p.picture && p.text === ''),
          JSON.stringify(pieces.find((p) => !p.picture || p.text)));
    check('each piece titled by its letter and square',
          pieces.every((p) => p.title === p.letter + ' ' + p.sq),
          JSON.stringify(pieces.find((p) => p.title !== p.letter + ' ' + p.sq)));
    const byKind = new Map();
    for (const p of pieces) byKind.set(p.letter.toUpperCase(), p.d);
    check('one drawing per kind, each kind its own',
          new Set(byKind.values()).size === byKind.size &&
          pieces.every((p) => p.d === byKind.get(p.letter.toUpperCase())),
          JSON.stringify([...byKind.keys()]));
    const squares = await page.evaluate(() => ['light', 'dark', 'trap'].map((k) =>
      getComputedStyle(document.querySelector('#squares .sq.' + k)).fill));
    for (const side of ['w', 'b']) {
      const p = pieces.find((x) => (x.letter === x.letter.toUpperCase()) === (side === 'w'));
      const worst = Math.min(...squares.map((s) => contrast(p.edge, s)));
      check(`the ${side === 'w' ? 'white' : 'black'} outline stands out on every square`,
            worst >= 3, `contrast ${worst.toFixed(2)} of ${p.edge} on ${squares}`);
    }
    if (shotDir) await page.screenshot({ path: path.join(shotDir, `pieces-${size.name}.png`) });

    // Letters instead, kept over a reload; then the pictures again.
    await page.check('#letters');
    pieces = await drawn(page);
    check('the Letters choice draws letters',
          pieces.every((p) => !p.picture && p.text === p.letter), JSON.stringify(pieces[0]));
    await page.reload();
    await page.waitForSelector('#pieces .piece');
    pieces = await drawn(page);
    check('the choice is kept over a reload',
          (await page.isChecked('#letters')) && pieces.every((p) => p.text === p.letter),
          JSON.stringify(pieces[0]));
    await page.uncheck('#letters');
    pieces = await drawn(page);
    check('and the pictures come back', pieces.every((p) => p.picture && p.text === ''),
          JSON.stringify(pieces[0]));
  } catch (e) {
    console.log('FAIL exception: ' + (e.stack || e));
    failures++;
  }
  await close();
}
console.log(`requests=${foreign} errors=${errors}`);
process.exit(failures || foreign || errors ? 1 : 0);
