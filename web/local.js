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
(function (root) {
  'use strict';
  const INDEX = 'site.games';          // the ids of the games kept, as a JSON array
  const GAME = (id) => 'site.game.' + id;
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
    if (r.game) store(r.game);
    if (r.status >= 400) {
      const err = new Error((r.body && r.body.error) || 'the rules answered ' + r.status);
      err.status = r.status;
      throw err;
    }
    return r.body;
  }

  // ---- storage ----
  function index() {
    try {
      const ids = JSON.parse(localStorage.getItem(INDEX) || '[]');
      return Array.isArray(ids) ? ids : [];
    } catch (e) {
      return [];
    }
  }
  function load(id) {
    const text = localStorage.getItem(GAME(id));
    if (text === null) {
      const err = new Error('no such game');
      err.status = 404;
      throw err;
    }
    return JSON.parse(text);
  }
  function store(game) {
    localStorage.setItem(GAME(game.id), JSON.stringify(game));
    const ids = index();
    if (!ids.includes(game.id)) {
      ids.push(game.id);
      localStorage.setItem(INDEX, JSON.stringify(ids));
    }
  }
  function forget(id) {
    localStorage.removeItem(GAME(id));
    localStorage.setItem(INDEX, JSON.stringify(index().filter((x) => x !== id)));
  }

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
      const limit = (Number(ask.seconds) + Number(ask.margin)) * 1000;
      const timer = setTimeout(() => {
        worker.terminate();
        resolve({ status: -1, stdout: '', stderr: '', timed_out: true, seconds: elapsed() });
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

  // The bots thinking now, by game id: { started, stop }.
  const thinking = new Map();

  // Starts the game's bot when the rules say it is due and it is not thinking already.
  async function wake(id) {
    if (thinking.has(id)) return;
    let ask;
    try {
      ask = await call('bot_request', {}, id);
    } catch (e) {
      return;  // not the bot's turn (or the game is gone)
    }
    if (thinking.has(id)) return;
    thinking.set(id, { started: performance.now(), stop: () => {} });
    const reply = await runBot(ask, (job) => thinking.set(id, job));
    if (thinking.get(id) === undefined) return;  // stopped: the game was deleted or resigned
    thinking.delete(id);
    const { files, ...answer } = reply;
    try {
      await call('bot_answer', { reply: answer }, id);
    } catch (e) {
      return;  // the game changed meanwhile (resigned, deleted): the answer is not due
    }
    wake(id);  // the bot's setup may be followed by its first turn
  }

  function stopBot(id) {
    const job = thinking.get(id);
    if (!job) return;
    thinking.delete(id);
    job.stop();
  }

  function thinkingOf(id) {
    const job = thinking.get(id);
    return job ? { thinking: true, thinking_seconds: (performance.now() - job.started) / 1000 }
               : { thinking: false, thinking_seconds: 0 };
  }

  // ---- the calls of the page ----
  function newId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  async function view(id) {
    const body = await call('view', { ...thinkingOf(id), replay_href: REPLAY(id) }, id);
    wake(id);
    return body;
  }

  async function act(id, action, fields) {
    if (action === 'resign') stopBot(id);
    const body = await call(action, { ...(fields || {}), replay_href: REPLAY(id) }, id);
    wake(id);
    return body;
  }

  root.LocalBackend = {
    where: 'in this browser',
    bots: () => call('bots', {}),
    games: async (offset) => {
      const games = [];
      for (const id of index()) {
        try { games.push(load(id)); } catch (e) { /* gone meanwhile */ }
      }
      const body = await call('list', { games, thinking: [...thinking.keys()], offset, limit: 50 });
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
    remove: async (id) => {
      load(id);  // 404 when there is none
      stopBot(id);
      forget(id);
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
