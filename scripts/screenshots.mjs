#!/usr/bin/env node
// The README's screenshots (scripts/screenshots.sh runs it): a game against roller on
// playserver at BASE, played by its API to a position with pieces of both sides out of their
// home ranks, then the game's page photographed at a desktop's size and a phone's.
//   node scripts/screenshots.mjs BASE OUT_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(
  path.join(root, 'tests/browser/node_modules/playwright-core/index.mjs'));
const [base, outDir] = process.argv.slice(2);

async function api(method, route, body) {
  const r = await fetch(new URL(route, base), {
    method, headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const data = await r.json();
  if (!r.ok) throw new Error(method + ' ' + route + ': ' + JSON.stringify(data));
  return data;
}
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
async function untilYourTurn(id) {
  for (let i = 0; i < 300; i++) {
    const g = await api('GET', '/api/games/' + id);
    if (g.your_turn || g.phase === 'over') return g;
    await sleep(100);
  }
  throw new Error('roller did not answer');
}

// White against roller: the usual setup, then a few turns of the first units offered that move
// a piece forward, loses none and stops on no trap (each turn finished once it has two), so that
// both sides' pieces are out.
let g = await api('POST', '/api/games', { bot: 'roller', colour: 'white' });
const id = g.id;
g = await untilYourTurn(id);
g = await api('POST', `/api/games/${id}/setup`, { setup: g.default_setup });
for (let turn = 0; turn < 6 && g.phase !== 'over'; turn++) {
  g = await untilYourTurn(id);
  if (g.phase === 'over') break;
  for (let unit = 0; unit < 2 && g.turn.legal.length; unit++) {
    const safe = (u) => !u.captures.length && u.steps.every((s) => !g.traps.includes(s.t));
    const forward = g.turn.legal.find((u) => safe(u) && u.steps.every((s) => s.t < s.f)) ||
                    g.turn.legal.find(safe) || g.turn.legal[0];
    g = await api('POST', `/api/games/${id}/unit`, { unit: forward.text });
  }
  g = await api('POST', `/api/games/${id}/finish`, {});
}
g = await untilYourTurn(id);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'screenshots-'));
try {
  for (const size of [{ name: 'desktop', width: 1280, height: 800 },
                      { name: 'phone', width: 390, height: 844, hasTouch: true, isMobile: true }]) {
    const context = await chromium.launchPersistentContext(path.join(profile, size.name), {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
      viewport: { width: size.width, height: size.height }, hasTouch: !!size.hasTouch,
      isMobile: !!size.isMobile, deviceScaleFactor: 1,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
    });
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(new URL('/game/' + id, base).href);
    await page.waitForSelector('#pieces .piece .animal');
    await page.waitForTimeout(1500);  // the bot's last turn shown step by step
    const file = path.join(outDir, `screenshot-${size.name}.png`);
    await page.screenshot({ path: file });
    console.log(file);
    await context.close();
  }
} finally {
  fs.rmSync(profile, { recursive: true, force: true });
}
