// What the play page asks of the games, one object whatever keeps them: here playserver's JSON
// API; on the static site, the rules and the bots running in the browser (local.js sets
// `Backend` to its own object with the same calls). Every call answers what the API answers
// (a game view, a list, the bots) or throws an error whose message is the refusal's words, with
// `status` (the refusal's HTTP-like status) or `offline` (no answer at all), and `game` (the game
// as it stands) when an action was refused because the game changed since the page read it.
(function (root) {
  'use strict';

  async function api(method, path, body) {
    const opts = { method, headers: {} };
    if (body !== undefined) {
      opts.headers['Content-Type'] = 'application/json';
      opts.body = JSON.stringify(body);
    }
    let r;
    try {
      r = await fetch(path, opts);
    } catch (e) {
      const err = new Error('the server cannot be reached');
      err.offline = true;
      throw err;
    }
    let data = null;
    try { data = await r.json(); } catch (e) { data = null; }
    if (!r.ok) {
      const err = new Error((data && data.error) || 'the server answered ' + r.status);
      err.status = r.status;
      if (data && data.game) err.game = data.game;
      throw err;
    }
    return data;
  }

  root.ServerBackend = {
    // Words for the page: where the games are kept.
    where: 'on this server',
    bots: () => api('GET', '/api/bots'),
    games: (offset) => api('GET', '/api/games?offset=' + offset),
    create: (bot, colour) => api('POST', '/api/games', { bot, colour }),
    game: (id) => api('GET', '/api/games/' + id),
    // action: "setup", "unit", "undo", "finish" or "resign"
    act: (id, action, body) => api('POST', '/api/games/' + id + '/' + action, body || {}),
    remove: (id) => api('DELETE', '/api/games/' + id),
    // Every change of the game as the server sends it (its events stream): onView(game) at once
    // and after each change; onGone() once the game is deleted; onDrop() when the stream breaks
    // (the server is away), after which nothing more comes. Returns the way to stop.
    watch: (id, onView, onDrop, onGone) => {
      const events = new EventSource('/api/games/' + id + '/events');
      let over = false;
      const end = () => { over = true; events.close(); };
      events.onmessage = (m) => {
        let g = null;
        try { g = JSON.parse(m.data); } catch (e) { return; }
        if (!over) onView(g);
      };
      events.addEventListener('gone', () => { if (!over) { end(); onGone(); } });
      events.onerror = () => { if (!over) { end(); onDrop(); } };
      return end;
    },
    hint: (id) => api('POST', '/api/games/' + id + '/hint', {}),
    // The record of a game as a file: its text and a name.
    record: (id) => api('GET', '/api/games/' + id + '/record'),
    // The page's addresses: the list, a game, and the game a location shows (or null).
    listHref: () => '/',
    gameHref: (id) => '/game/' + id,
    gameAt: (loc) => {
      const m = /^\/game\/([0-9a-f]{32})$/.exec(loc.pathname);
      return m ? m[1] : null;
    },
    rulesHref: '/rules',
  };
  root.Backend = root.ServerBackend;
})(window);
