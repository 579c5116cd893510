// The play page: a new game, the person's setup and turns, the bot's answers shown step by step.
// The server judges everything: the page offers the units the server lists, sends the one the
// person picks, and draws what the server answers.
(function () {
  'use strict';
  const B = BoardDrawing;
  const $ = (id) => document.getElementById(id);
  const COLOUR = ['white', 'black'];
  const STEP_MS = 650;

  let drawing = null;
  const traps = [];         // the trap squares, as the server gives them
  let G = null;             // the game as the server last described it
  let picked = -1;          // the square of the picked piece
  let dragFrom = -1;        // where a drag started
  let cursor = -1;          // the keyboard's square
  let arrangement = null;   // the person's setup in the making: 64 letters
  let shownTurns = 0;       // turns of the game already shown
  let animation = null;     // { turn, shown }: the bot's answer being shown step by step
  let pollTimer = null, resignTimer = null;
  let busy = false;

  // ---- talking to the server ----
  async function api(method, path, body) {
    const opts = { method, headers: {} };
    if (body !== undefined) {
      opts.headers['Content-Type'] = 'application/json';
      opts.body = JSON.stringify(body);
    }
    const r = await fetch(path, opts);
    let data = null;
    try { data = await r.json(); } catch (e) { data = null; }
    if (!r.ok) throw new Error((data && data.error) || 'the server answered ' + r.status);
    return data;
  }

  function showError(e) {
    $('status').dataset.error = String(e.message || e);
    render();
  }

  async function act(path, body) {
    if (busy) return;
    busy = true;
    try {
      const g = await api('POST', '/api/games/' + G.id + path, body === undefined ? {} : body);
      delete $('status').dataset.error;
      accept(g);
    } catch (e) {
      showError(e);
    } finally {
      busy = false;
    }
  }

  // ---- the state ----
  const human = () => (G.human === 'white' ? 0 : 1);
  const mine = (letter) => letter !== '-' && B.isWhite(letter) === (human() === 0);
  const turnsOf = (g) => (g.history ? g.history.turns : []);
  const settingUp = () => G.phase === 'setup' && G.your_turn;
  const playing = () => G.phase === 'play' && G.your_turn && !animation;

  function readSetup(text) {
    const board = Array(64).fill('-');
    for (const w of text.split(' ')) {
      const sq = B.FILES.indexOf(w[1]) + 8 * B.RANKS.indexOf(w[2]);
      board[sq] = w[0];
    }
    return board;
  }

  // Takes a new description of the game: a new turn of the bot is shown step by step first.
  function accept(g) {
    const fresh = !G || G.id !== g.id;
    const before = fresh ? turnsOf(g).length : shownTurns;
    G = g;
    if (fresh) {
      traps.splice(0, traps.length, ...G.traps);
      drawing.setFlipped(G.human === 'black');
      drawing.drawSquares();
      picked = -1;
    }
    if (G.phase === 'setup' && G.your_turn) {
      if (!arrangement) arrangement = readSetup(G.default_setup);
    } else {
      arrangement = null;
    }
    const turns = turnsOf(G);
    if (turns.length > before && turns[turns.length - 1].side !== human() && !fresh) {
      animation = { turn: turns[turns.length - 1], shown: 0 };
      stepAnimation();
    }
    shownTurns = turns.length;
    if (picked >= 0 && !targetsFrom(picked).size) picked = -1;
    render();
    schedulePoll();
  }

  function stepAnimation() {
    if (!animation) return;
    if (animation.shown >= animation.turn.steps.length) {
      animation = null;
      render();
      return;
    }
    animation.shown++;
    render();
    setTimeout(stepAnimation, STEP_MS);
  }

  function schedulePoll() {
    clearTimeout(pollTimer);
    if (!G || G.phase === 'over' || G.your_turn) return;
    pollTimer = setTimeout(async () => {
      try {
        const g = await api('GET', '/api/games/' + G.id);
        if (g.version !== G.version || g.thinking) accept(g);
        else schedulePoll();
      } catch (e) {
        showError(e);
        schedulePoll();
      }
    }, 400);
  }

  // The units of the person starting at square sq, by the square the person's piece goes to.
  function ownStep(unit) {
    return unit.steps.find((s) => mine(s.p));
  }
  function targetsFrom(sq) {
    const out = new Map();
    if (!playing() || sq < 0) return out;
    for (const u of G.turn.legal) {
      const s = ownStep(u);
      if (s.f !== sq) continue;
      if (!out.has(s.t)) out.set(s.t, []);
      out.get(s.t).push(u);
    }
    return out;
  }

  // ---- gestures: the same for mouse, touch and keyboard ----
  function describe(u) {
    const own = ownStep(u), other = u.steps.find((s) => s !== own);
    if (u.kind === 'step') return 'step ' + own.p + ' to ' + B.squareName(own.t);
    if (u.kind === 'push')
      return 'push ' + other.p + ' to ' + B.squareName(other.t) + ', ' + own.p + ' follows';
    return 'pull ' + other.p + ' along to ' + B.squareName(other.t);
  }

  function choose(from, to) {
    const units = targetsFrom(from).get(to);
    if (!units) return false;
    picked = -1;
    if (units.length === 1) {
      act('/unit', { unit: units[0].text });
      return true;
    }
    // One gesture, several meanings: ask.
    const box = $('chooser');
    B.clear(box);
    units.forEach((u, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'choice';
      b.dataset.unit = u.text;
      b.textContent = (i + 1) + ': ' + describe(u);
      b.addEventListener('click', () => { box.hidden = true; act('/unit', { unit: u.text }); });
      box.appendChild(b);
    });
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel (Esc)';
    cancel.addEventListener('click', () => { box.hidden = true; render(); });
    box.appendChild(cancel);
    box.hidden = false;
    box.firstChild.focus();
    render();
    return true;
  }

  function swapSetup(a, b) {
    if (!mine(arrangement[a]) || !mine(arrangement[b]) || a === b) return false;
    [arrangement[a], arrangement[b]] = [arrangement[b], arrangement[a]];
    return true;
  }

  // A tap (or Enter) on a square.
  function tap(sq) {
    if (!G || sq < 0 || !$('chooser').hidden) return;
    if (settingUp()) {
      if (picked >= 0 && swapSetup(picked, sq)) picked = -1;
      else picked = mine(arrangement[sq]) && picked !== sq ? sq : -1;
      dragFrom = picked;
      render();
      return;
    }
    if (!playing()) return;
    if (picked >= 0 && choose(picked, sq)) return;
    picked = targetsFrom(sq).size ? sq : -1;
    dragFrom = picked;
    render();
  }

  // The end of a drag on another square.
  function drop(sq) {
    const from = dragFrom;
    dragFrom = -1;
    if (from < 0 || sq < 0 || sq === from || !G) return;
    if (settingUp()) {
      if (swapSetup(from, sq)) picked = -1;
      render();
    } else if (playing()) {
      choose(from, sq);
    }
  }

  function moveCursor(dc, dr) {
    if (cursor < 0) cursor = picked >= 0 ? picked : (human() === 0 ? 52 : 12);
    const flip = drawing.flipped ? -1 : 1;
    const c = Math.min(7, Math.max(0, (cursor % 8) + dc * flip));
    const r = Math.min(7, Math.max(0, (cursor >> 3) + dr * flip));
    cursor = r * 8 + c;
    render();
  }

  // ---- drawing ----
  function currentBoard() {
    if (animation) {
      const t = animation.turn;
      return t.steps[animation.shown - 1].board;
    }
    if (settingUp()) {
      const b = G.board.split('');
      for (let sq = 0; sq < 64; sq++) if (mine(arrangement[sq]) || mine(b[sq])) b[sq] = arrangement[sq];
      return b.join('');
    }
    if (G.turn) return G.turn.board;
    return G.board || '-'.repeat(64);
  }

  function drawBoard() {
    const board = currentBoard();
    drawing.clearView();
    const turns = turnsOf(G);
    if (animation) {
      drawing.drawTurn(animation.turn, animation.shown, animation.shown - 1);
    } else if (G.turn && G.turn.steps.length) {
      drawing.drawTurn({ side: human(), steps: G.turn.steps.map((s) => ({ ...s, x: [] })) },
                       G.turn.steps.length, G.turn.steps.length);
    } else if (turns.length) {
      const last = turns[turns.length - 1];
      drawing.drawTurn(last, last.steps.length, last.steps.length);
    }
    drawing.drawPieces(board, (sq) => (sq === picked ? ' picked' : ''));
    if (picked >= 0 && !settingUp()) drawing.drawMarks([...targetsFrom(picked).keys()], 'target', 'targets');
    if (cursor >= 0) drawing.drawMarks([cursor], 'cursor', 'cursor');
    HintPanel.draw(drawing);
  }

  function line(parent, text, cls) {
    const d = document.createElement('div');
    if (cls) d.className = cls;
    d.textContent = text;
    parent.appendChild(d);
  }

  function drawStatus() {
    const s = $('status');
    B.clear(s);
    const bot = G.bot;
    if (s.dataset.error) line(s, s.dataset.error, 'error');
    if (animation) {
      line(s, bot + ' plays ' + animation.turn.label + ': step ' + animation.shown + ' of ' +
           animation.turn.steps.length);
      line(s, animation.turn.text, 'move');
    } else if (G.phase === 'over') {
      line(s, resultText());
    } else if (settingUp()) {
      line(s, 'Your setup (' + G.due + '): drag a piece onto another, or pick two, to swap them; ' +
           'then Done.');
    } else if (G.phase === 'setup') {
      line(s, bot + ' is setting up.');
    } else if (G.your_turn) {
      const used = G.turn.steps_used;
      line(s, 'Your turn (' + G.due + '): ' + used + ' of 4 steps' +
           (picked >= 0 ? '; choose a marked square.' : '; pick a piece.'));
      if (G.turn.units.length) line(s, G.turn.units.join(' '), 'move');
    } else {
      line(s, bot + ' is thinking.');
    }
  }

  function resultText() {
    const e = G.end;
    const who = e.winner === null ? 'Nobody wins' :
      (e.winner === G.human ? 'You win' : G.bot + ' wins') + ' (' + e.winner + ')';
    return who + ': ' + e.text + '.';
  }

  function drawSide() {
    const you = 'you', bot = G.bot;
    $('white-name').textContent = G.human === 'white' ? you : bot;
    $('black-name').textContent = G.human === 'black' ? you : bot;
    $('player-w').classList.toggle('to-move', G.to_act === 'white');
    $('player-b').classList.toggle('to-move', G.to_act === 'black');
    const th = $('thinking');
    th.hidden = !G.thinking;
    if (G.thinking)
      th.textContent = bot + ' thinking: ' + (G.thinking_seconds || 0).toFixed(1) + ' s (up to ' +
                       G.bot_seconds + ' s a move)';
    $('outcome').hidden = G.phase !== 'over';
    if (G.phase === 'over') {
      $('result').textContent = resultText();
      $('reason').textContent = G.end.detail;
    }
    const start = G.history ? G.history.start : null;
    for (let side = 0; side < 2; side++) {
      const box = $('material-' + 'wb'[side]);
      if (start) B.drawMaterial(box, currentBoard(), start, side);
      else B.clear(box);
    }
    const list = $('turns');
    B.clear(list);
    const entry = (label, text, now) => {
      const li = document.createElement('li');
      if (now) li.className = 'now';
      const l = document.createElement('span');
      l.className = 'label';
      l.textContent = label;
      const x = document.createElement('span');
      x.className = 'text';
      x.textContent = text;
      li.append(l, x);
      list.appendChild(li);
    };
    for (const l of G.lines) entry(l.label, l.kind === 'setup' ? 'setup' : l.text, false);
    if (G.phase !== 'over' && G.due)
      entry(G.due, G.your_turn ? (G.turn && G.turn.units.length ? G.turn.units.join(' ') : '...')
                               : 'thinking...', true);
    list.scrollTop = list.scrollHeight;
  }

  function drawControls() {
    const setup = settingUp(), play = G.phase === 'play', over = G.phase === 'over';
    for (const id of ['default-setup', 'shuffle', 'setup-done']) $(id).hidden = !setup;
    $('undo').hidden = $('finish').hidden = !play;
    $('undo').disabled = !playing() || !G.turn.can_undo;
    $('finish').disabled = !playing() || !G.turn.can_finish;
    $('resign').hidden = over;
    const link = $('replay-link');
    link.hidden = !over;
    if (over) link.href = G.replay;
  }

  function render() {
    if (!G) return;
    document.title = 'You vs ' + G.bot;
    $('title').textContent = 'You (' + G.human + ') vs ' + G.bot;
    drawBoard();
    drawStatus();
    drawSide();
    drawControls();
  }

  // ---- the start page and the list of games ----
  async function showStart() {
    G = null;
    clearTimeout(pollTimer);
    $('game-view').hidden = true;
    $('start-view').hidden = false;
    $('title').textContent = 'Play against the bots';
    document.title = 'Play against the bots';
    try {
      const [bots, games] = await Promise.all([api('GET', '/api/bots'), api('GET', '/api/games')]);
      const sel = $('bot-choice');
      B.clear(sel);
      for (const b of bots.bots) {
        const o = document.createElement('option');
        o.value = b.id;
        o.textContent = b.name;
        sel.appendChild(o);
      }
      const body = $('games').tBodies[0];
      B.clear(body);
      for (const g of games.games) {
        const tr = document.createElement('tr');
        tr.dataset.game = g.id;
        const state = g.phase === 'over'
          ? (g.end.winner === g.human ? 'you won' : g.end.winner ? 'you lost' : 'drawn') +
            ' (' + g.end.reason + ')'
          : g.phase + (g.thinking ? ', bot thinking' : '') + ', ' + g.turns + ' turns';
        const cells = [new Date(g.created * 1000).toLocaleString(), g.bot, g.human, state];
        cells.forEach((text, i) => {
          const td = document.createElement('td');
          if (i === 0) {
            const a = document.createElement('a');
            a.href = '/game/' + g.id;
            a.textContent = text;
            td.appendChild(a);
          } else {
            td.textContent = text;
          }
          tr.appendChild(td);
        });
        body.appendChild(tr);
      }
    } catch (e) {
      $('start-error').textContent = e.message;
    }
  }

  async function openGame(id) {
    $('start-view').hidden = true;
    $('game-view').hidden = false;
    G = null;
    animation = null;
    arrangement = null;
    try {
      accept(await api('GET', '/api/games/' + id));
    } catch (e) {
      $('status').textContent = e.message;
    }
  }

  function route() {
    const m = /^\/game\/([0-9a-f]{32})$/.exec(location.pathname);
    if (m) openGame(m[1]);
    else showStart();
  }

  // ---- wiring ----
  function build() {
    drawing = B.create($('board'), traps);
    HintPanel.attach({ game: () => G, redraw: render, playing });
    const svg = $('board');
    svg.addEventListener('pointerdown', (e) => {
      if (e.button !== undefined && e.button !== 0) return;
      e.preventDefault();
      cursor = -1;
      tap(drawing.squareAt(e));
    });
    svg.addEventListener('pointerup', (e) => drop(drawing.squareAt(e)));
    svg.addEventListener('keydown', (e) => {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (e.key in moves) {
        e.preventDefault();
        moveCursor(...moves[e.key]);
      } else if ((e.key === 'Enter' && !e.shiftKey) || e.key === ' ') {
        e.preventDefault();
        if (cursor < 0) moveCursor(0, 0);
        else tap(cursor);
      }
    });
    document.addEventListener('keydown', (e) => {
      if (!G || e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.target.closest && e.target.closest('select, input')) return;
      if (e.key === 'Escape') {
        picked = -1;
        $('chooser').hidden = true;
        render();
      } else if (!$('chooser').hidden && /^[1-9]$/.test(e.key)) {
        const b = $('chooser').querySelectorAll('.choice')[Number(e.key) - 1];
        if (b) b.click();
      } else if (e.key === 'u' || e.key === 'U') {
        if (!$('undo').disabled && !$('undo').hidden) act('/undo');
      } else if (e.key === 'Enter' && e.shiftKey) {
        if (!$('finish').disabled && !$('finish').hidden) act('/finish');
      } else if (e.key === 'f' || e.key === 'F') {
        drawing.flip();
        render();
      }
    });
    $('undo').addEventListener('click', () => act('/undo'));
    $('finish').addEventListener('click', () => act('/finish'));
    $('flip').addEventListener('click', () => { drawing.flip(); render(); });
    $('default-setup').addEventListener('click', () => {
      arrangement = readSetup(G.default_setup);
      picked = -1;
      render();
    });
    $('shuffle').addEventListener('click', () => {
      const squares = [];
      for (let sq = 0; sq < 64; sq++) if (mine(arrangement[sq])) squares.push(sq);
      for (let i = squares.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        swapSetup(squares[i], squares[j]);
      }
      picked = -1;
      render();
    });
    $('setup-done').addEventListener('click', () => {
      const words = [];
      for (let sq = 0; sq < 64; sq++)
        if (mine(arrangement[sq])) words.push(arrangement[sq] + B.squareName(sq));
      act('/setup', { setup: words.join(' ') });
    });
    $('resign').addEventListener('click', () => {
      const b = $('resign');
      if (!b.classList.contains('confirm')) {
        b.classList.add('confirm');
        b.textContent = 'Really resign?';
        clearTimeout(resignTimer);
        resignTimer = setTimeout(() => { b.classList.remove('confirm'); b.textContent = 'Resign'; },
                                 4000);
        return;
      }
      b.classList.remove('confirm');
      b.textContent = 'Resign';
      act('/resign');
    });
    $('new').addEventListener('click', () => {
      history.pushState(null, '', '/');
      showStart();
    });
    $('new-game').addEventListener('submit', async (e) => {
      e.preventDefault();
      const colour = document.querySelector('input[name=colour]:checked').value;
      try {
        const g = await api('POST', '/api/games', { bot: $('bot-choice').value, colour });
        history.pushState(null, '', '/game/' + g.id);
        $('start-view').hidden = true;
        $('game-view').hidden = false;
        G = null;
        arrangement = null;
        accept(g);
      } catch (err) {
        $('start-error').textContent = err.message;
      }
    });
    window.addEventListener('popstate', route);
    route();
  }

  build();
})();
