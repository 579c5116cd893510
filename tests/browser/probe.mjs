// What the probes of the pages share: headless Chromium started as the tests need it (a profile
// of its own, removed after; no connection anywhere but where the page leads), and for a probe of
// the server's pages its checks, one line each ("ok NAME" or "FAIL NAME: what differs"), and its
// end: "requests=N errors=N" (requests to anything but the server, script errors) and the exit
// status, 1 when anything failed.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import handler from 'serve-handler';

export async function startBrowser(name, { width = 1280, height = 900, hasTouch = false,
                                           isMobile = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), name + '-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width, height },
    hasTouch,
    isMobile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || (await context.newPage());
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, page, close };
}

// The checks of a probe of the pages `origin` serves. A request the server refuses is logged by
// the browser as an error of its own; `refusalsExpected` leaves those out of the errors.
export function serverChecks(page, origin, { refusalsExpected = false } = {}) {
  const foreign = [], errors = [];
  let failures = 0;
  page.on('request', (r) => { if (new URL(r.url()).origin !== origin) foreign.push(r.url()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    if (refusalsExpected && /^Failed to load resource/.test(m.text())) return;
    errors.push(m.text());
  });
  return {
    check(what, good, detail) {
      console.log((good ? 'ok ' : 'FAIL ') + what + (good ? '' : ': ' + detail));
      if (!good) failures++;
    },
    // A probe stopped by an exception.
    broke(e) {
      console.log('FAIL exception: ' + (e.stack || e));
      failures++;
    },
    end() {
      console.log(`requests=${foreign.length} errors=${errors.length}`);
      for (const u of foreign) console.log('request ' + u);
      for (const e of errors) console.log('error ' + e);
      return failures || foreign.length || errors.length ? 1 : 0;
    },
  };
}

// The static site in siteDir as a static file server gives it, on loopback under a path of its
// own (/any/path/), the folder's index for the folder: nothing is answered outside that path.
// Returns { server, origin, base }, base the site's address.
export async function serveSite(siteDir) {
  const PREFIX = '/any/path/';
  const server = http.createServer((req, res) => {
    if (!req.url.startsWith(PREFIX)) {
      res.statusCode = 404;
      res.end('not here');
      return;
    }
    req.url = '/' + req.url.slice(PREFIX.length);
    if (req.url === '/' || req.url.startsWith('/?')) req.url = '/index.html';
    handler(req, res, { public: path.resolve(siteDir), cleanUrls: false, directoryListing: false });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return { server, origin, base: origin + PREFIX };
}

// The board a page draws, as 64 letters from a8 to h1 ('-' for an empty square).
export function boardDrawn(page) {
  return page.evaluate(() => {
    const files = 'abcdefgh', ranks = '87654321';
    const board = Array(64).fill('-');
    for (const p of document.querySelectorAll('#pieces .piece')) {
      const sq = p.getAttribute('data-sq');
      board[files.indexOf(sq[0]) + 8 * ranks.indexOf(sq[1])] = p.getAttribute('data-piece');
    }
    return board.join('');
  });
}
