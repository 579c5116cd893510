// The games kept in this browser, for the static site: the same calls as backend.js's server,
// answered by the rules compiled to WebAssembly (rules.js: one entry, `rules_call`, JSON in and
// out, the same JSON playserver answers) and by seeker and roller running in Web Workers
// (bot_worker.js). Nothing here knows the rules: a game's state is the rules' own opaque JSON,
// kept in localStorage as it is, with an index of the ids.
//
// The bot of a game thinks whenever the rules say it is due: after the person's action, and
// after a reload for a game that was waiting for it (when the game or the list is shown). Its
// worker is stopped after the time the rules give (the move's seconds and a margin), and the
// answer then says it ran out of time.
//
// One game may be open in several tabs: only one of them runs its bot at a time (a Web Lock named
// for the game); the others wait for the answer through the storage. A reply is handed back with
// the position it was asked for, and the rules drop it when the game has moved on. When the
// storage is too full to keep the bot's answer, the bot is not run again until something changes
// (the person acts, a game is deleted, the page is loaded again), and the view says why.
(function (root) {
  'use strict';
  const INDEX = 'site.games';          // the ids of the games kept, as a JSON array
  const GAME_PREFIX = 'site.game.';
  const GAME = (id) => GAME_PREFIX + id;
  const LOCK = (id) => 'site.bot.' + id;
  const REPLAY = (id) => 'replay.html#' + id;

  // ---- the rules ----
  let rules = null;  // a promise of rules_call
  function loadRules() {
    if (!rules) {
      rules = root.createRules().then((m) => m.cwrap('rules_call', 'string', ['string']));
    }
    return rules;
  }

  // One op of the rules: its body, or an error as the server's (message and status). The op is
  // given the game kept under `id`, if any, as it is at the moment of the call; a game the op
  // changed is kept.
  async function call(op, fields, id) {
    const rulesCall = await loadRules();
    const request = id === undefined ? { op, ...fields } : { op, ...fields, game: load(id) };
    const r = JSON.parse(rulesCall(JSON.stringify(request)));
    if (r.game) {
      try {
        store(r.game);
      } catch (e) {
        if (!isFull(e)) throw e;
        // The rules' words for it, rather than the browser's.
        const full = JSON.parse(rulesCall(JSON.stringify({ op: 'storage_full' })));
        const err = new Error(full.body.error);
        err.status = full.status;
        err.full = true;
        throw err;
      }
    }
    if (r.status >= 400) {
      const err = new Error((r.body && r.body.error) || 'the rules answered ' + r.status);
      err.status = r.status;
      throw err;
    }
    return r.body;
  }

  // ---- storage ----
  const isFull = (e) => e && (e.name === 'QuotaExceededError' || e.code === 22);
  // The ids kept, and whether the index could not be read: then they are the games found in the
  // storage, and the index is written again from them when it can be.
  function readIndex() {
    const text = localStorage.getItem(INDEX);
    if (text === null) return { ids: [], broken: false };
    try {
      const ids = JSON.parse(text);
      if (Array.isArray(ids) && ids.every((x) => typeof x === 'string'))
        return { ids, broken: false };
    } catch (e) { /* not JSON: made again below */ }
    const ids = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key.startsWith(GAME_PREFIX)) ids.push(key.slice(GAME_PREFIX.length));
    }
    try { localStorage.setItem(INDEX, JSON.stringify(ids)); } catch (e) { /* said by the list */ }
    return { ids, broken: true };
  }
  const index = () => readIndex().ids;
  function missing() {
    const err = new Error('no such game');
    err.status = 404;
    return err;
  }
  // A stored game as the rules read it: its JSON, or its text when it is no JSON (the rules then
  // say it cannot be read).
  function load(id) {
    const text = localStorage.getItem(GAME(id));
    if (text === null) throw missing();
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }
  function store(game) {
    const key = GAME(game.id);
    const before = localStorage.getItem(key);
    const fresh = before === null;
    const text = JSON.stringify(game);
    localStorage.setItem(key, text);
    // This tab's pages of the game are told here; the other tabs by the storage event.
    if (text !== before) setTimeout(() => tellWatchers(game.id), 0);
    const ids = index();
    if (!ids.includes(game.id)) {
      ids.push(game.id);
      try {
        localStorage.setItem(INDEX, JSON.stringify(ids));
      } catch (e) {
        if (fresh) localStorage.removeItem(key);  // no game kept that the list cannot find
        throw e;
      }
    }
  }
  function forget(id) {
    localStorage.removeItem(GAME(id));
    localStorage.setItem(INDEX, JSON.stringify(index().filter((x) => x !== id)));
    setTimeout(() => tellWatchers(id), 0);
  }

  // ---- every tab of a game in step ----
  // The pages watching a game in this tab, by id: { onView, onGone }.
  const watchers = new Map();
  async function tellWatchers(id) {
    const set = watchers.get(id);
    if (!set || !set.size) return;
    let g;
    try {
      g = await view(id);
    } catch (e) {
      for (const w of [...set]) w.onGone();
      return;
    }
    for (const w of [...set]) w.onView(g);
  }
  // Another tab changed a game (or took it away).
  root.addEventListener('storage', (e) => {
    if (e.key === null) {
      for (const id of watchers.keys()) tellWatchers(id);
    } else if (e.key.startsWith(GAME_PREFIX)) {
      tellWatchers(e.key.slice(GAME_PREFIX.length));
    }
  });

  // ---- the workers: one a running program, reused when idle ----
  const idle = [];
  let nextJob = 1;
  // Runs a program as the rules asked it (`ask`: program, argv, files, seconds, margin) in a
  // worker; resolves with the reply the rules read back, `timed_out` when it had to be stopped.
  function runBot(ask, onStart) {
    return new Promise((resolve) => {
      const worker = idle.pop() || new Worker('bot_worker.js');
      const id = nextJob++;
      const started = performance.now();
      const elapsed = () => (performance.now() - started) / 1000;
      // The time the rules give, counted from the thinking's first start (`since`, before a
      // reload) when there was one.
      const limit = Number(ask.stop_after) * 1000;
      const timer = setTimeout(() => {
        worker.terminate();
        resolve({ status: -1, stdout: '', stderr: '', timed_out: true,
                  seconds: ask.since ? Date.now() / 1000 - ask.since : elapsed() });
      }, limit);
      // Stopped by the page (the game resigned or deleted): no answer is due.
      const job = { started, stop: () => {
        clearTimeout(timer);
        worker.terminate();
        resolve({ status: -1, stdout: '', stderr: '', timed_out: false, seconds: elapsed() });
      } };
      worker.onmessage = (e) => {
        const m = e.data;
        if (m.id !== id) return;
        clearTimeout(timer);
        idle.push(worker);
        if (m.error !== undefined) {
          resolve({ status: -1, stdout: '', stderr: String(m.error), timed_out: false,
                    seconds: elapsed(), files: {} });
        } else {
          resolve({ status: m.status, stdout: m.stdout, stderr: m.stderr, timed_out: false,
                    seconds: typeof m.seconds === 'number' ? m.seconds : elapsed(),
                    files: m.files || {} });
        }
      };
      worker.onerror = (e) => {
        e.preventDefault();
        clearTimeout(timer);
        worker.terminate();
        resolve({ status: -1, stdout: '', stderr: String(e.message || 'the worker failed'),
                  timed_out: false, seconds: elapsed(), files: {} });
      };
      if (onStart) onStart(job);
      worker.postMessage({ id, program: ask.program, argv: ask.argv, files: ask.files });
    });
  }

  // The bots thinking now (or waiting for another tab's), by game id: { stop }.
  const thinking = new Map();
  // The games whose bot's answer the storage could not keep, by id: the rules' words for it.
  const blocked = new Map();
  const now = () => Date.now() / 1000;
  // Web Locks are given to pages of a secure origin (https, or this machine's own address): a site
  // served otherwise runs the bot in each tab that shows the game, and the rules still take an
  // answer only for the position it was asked for.
  const exclusively = root.navigator.locks
    ? (id, task) => root.navigator.locks.request(LOCK(id), task)
    : (id, task) => task();

  // Starts the game's bot when the rules say it is due and it is not thinking already: in this
  // tab once no other runs it, and for the position stored then.
  async function wake(id) {
    if (thinking.has(id) || blocked.has(id)) return;
    try {
      await call('bot_request', {}, id);
    } catch (e) {
      return;  // not the bot's turn (or the game is gone)
    }
    if (thinking.has(id) || blocked.has(id)) return;
    const job = { stop: () => {} };
    thinking.set(id, job);
    tellWatchers(id);  // the bot thinks: no change kept, but one the pages show
    const running = () => thinking.get(id) === job;
    const keepFailed = (e) => {
      if (!e.full) return;
      blocked.set(id, e.message);
      tellWatchers(id);
    };
    try {
      await exclusively(id, async () => {
        if (!running()) return;  // stopped while another tab ran it
        let ask;
        try {
          ask = await call('bot_request', { now: now() }, id);
        } catch (e) {
          keepFailed(e);
          return;  // answered by another tab meanwhile (or the start cannot be kept)
        }
        const reply = await runBot(ask, (j) => { job.stop = j.stop; });
        if (!running()) return;  // stopped: the game was deleted or resigned
        const { files, ...answer } = reply;
        try {
          await call('bot_answer', { reply: answer, asked: ask.asked }, id);
        } catch (e) {
          keepFailed(e);  // otherwise the game changed meanwhile: the answer is not due
        }
      });
    } finally {
      if (running()) {
        thinking.delete(id);
        tellWatchers(id);
      }
    }
    wake(id);  // the bot's setup may be followed by its first turn
  }

  function stopBot(id) {
    const job = thinking.get(id);
    if (!job) return;
    thinking.delete(id);
    job.stop();
  }

  // ---- the calls of the page ----
  function newId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  async function view(id) {
    const body = await call('view', { thinking: thinking.has(id), now: now(),
                                      replay_href: REPLAY(id) }, id);
    if (blocked.has(id)) body.trouble = blocked.get(id);
    wake(id);
    return body;
  }

  async function act(id, action, fields) {
    // An action on a version the game has left (another tab, or the bot, changed it since the
    // page read it) is refused with the game as it stands, never applied.
    const { version, ...rest } = fields || {};
    if (version !== undefined && load(id).version !== version) {
      const err = new Error('the game changed');
      err.status = 409;
      err.game = await view(id);
      throw err;
    }
    fields = rest;
    blocked.delete(id);
    if (action === 'resign') stopBot(id);
    const body = await call(action, { ...(fields || {}), replay_href: REPLAY(id) }, id);
    wake(id);
    return body;
  }

  root.LocalBackend = {
    where: 'in this browser',
    bots: () => call('bots', {}),
    games: async (offset) => {
      const { ids: kept, broken } = readIndex();
      const games = [], ids = [];
      for (const id of kept) {
        try {
          games.push(load(id));
          ids.push(id);
        } catch (e) { /* gone meanwhile */ }
      }
      const body = await call('list', { games, ids, thinking: [...thinking.keys()], offset,
                                        limit: 50, index_broken: broken });
      // The bots due in the games listed go on, as playserver's do while nobody looks.
      for (const g of body.games) wake(g.id);
      return body;
    },
    create: async (bot, colour) => {
      const random = crypto.getRandomValues(new Uint32Array(1))[0];
      const id = newId();
      const body = await call('create', { bot, colour, id, random,
                                          created: Math.floor(Date.now() / 1000),
                                          replay_href: REPLAY(id) });
      wake(id);
      return body;
    },
    game: view,
    act,
    // The game at once and after every change, in this tab or another: as playserver's events.
    watch: (id, onView, onDrop, onGone) => {
      if (!watchers.has(id)) watchers.set(id, new Set());
      const w = { onView, onGone };
      watchers.get(id).add(w);
      view(id).then((g) => { if (watchers.get(id).has(w)) onView(g); }, () => {});
      return () => watchers.get(id).delete(w);
    },
    remove: async (id) => {
      if (localStorage.getItem(GAME(id)) === null) throw missing();
      stopBot(id);
      forget(id);
      blocked.clear();  // room made: the bots may try to keep their answers again
      return { deleted: id };
    },
    hint: async (id) => {
      const ask = await call('hint_request', {}, id);
      const { files, ...reply } = await runBot(ask);
      return call('hint_answer', { reply, files: files || {} }, id);
    },
    listHref: () => './',
    gameHref: (id) => '#' + id,
    gameAt: (loc) => {
      const m = /^#([0-9a-f]{32})$/.exec(loc.hash);
      return m ? m[1] : null;
    },
    rulesHref: 'rules.html',

    // For the replay page: the page of a kept game, or of a record the person opened.
    replayGame: (id) => call('replay_page', { back_href: './' }, id),
    replayRecord: (record, name) => call('replay_page', { record, name, back_href: './' }),
    replayHref: 'replay.html',
    // The record of a kept game as a file: its text and a name.
    record: (id) => call('record', {}, id),
  };
  root.Backend = root.LocalBackend;
})(window);
