// The play page: a new game, the person's setup and turns, the bot's answers shown step by step.
// The server judges everything: the page offers the units the server lists, sends the one the
// person picks, and draws what the server answers, with the server's words for what a unit does
// and why something is refused. "The server" is whatever keeps the games (backend.js):
// playserver, or the same rules and bots compiled for the browser.
(function () {
  'use strict';
  const B = BoardDrawing;
  const $ = (id) => document.getElementById(id);
  const STEP_MS = 650;       // how long each step of the bot's answer is shown
  const RETRY_MS = 2000;     // how often an unreachable server is tried again
  const AUTO_FINISH = 'play.end-turn-after-last-step';  // the setting, kept in the browser
  const SOUND = 'play.sound-after-bot';                 // the same for the bot's sound

  let drawing = null;
  let panel = null;
  let input = null;         // the person's gestures on the board (unit_input.js)
  const traps = [];         // the trap squares, as the server gives them
  let G = null;             // the game as the server last described it
  let hover = -1;           // the square under the pointer
  let arrangement = null;   // the person's setup in the making: 64 letters
  let shownTurns = 0;       // turns of the game already shown
  let animation = null;     // { turn, shown }: the bot's answer being shown step by step
  let resignTimer = null, retryTimer = null;
  let thinkingFrom = null;  // { seconds, at }: the bot's thinking time as last read, and when
  let why = '';             // why the last gesture or action was refused, in the server's words
  let offline = false;      // the server could not be reached
  let busy = false;
  let lookBack = null;      // { key, label, board, turn }: a past position shown, read-only
  let audio = null;         // the sound's AudioContext, made when the person turns it on
  let beeps = 0;            // the sounds made, for tests and tools

  // ---- talking to the games' keeper: playserver, or the rules and bots in this browser ----
  const api = window.Backend;

  // The server is gone: say so, keep the game on screen, and try again until it answers.
  function lostServer(again) {
    offline = true;
    const c = $('connection');
    c.textContent = 'The server cannot be reached. The game stays as it is here; trying again ' +
                    'every ' + RETRY_MS / 1000 + ' s...';
    c.hidden = false;
    stopWatching();
    clearTimeout(retryTimer);
    retryTimer = setTimeout(async () => {
      try {
        await again();
        foundServer();
      } catch (e) {
        if (e.offline) lostServer(again);
        else foundServer();
      }
    }, RETRY_MS);
    if (G) render();
  }

  function foundServer() {
    if (!offline) return;
    offline = false;
    clearTimeout(retryTimer);
    $('connection').hidden = true;
    $('connection').textContent = '';
    if (G) render();
  }

  // Reads the game again (after the server came back, or to catch up).
  const reread = async () => {
    const g = await api.game(G.id);
    foundServer();
    accept(g, true);
  };

  async function act(action, body) {
    if (busy || !G) return;
    busy = true;
    try {
      // With the version the page shows: an action on a game that changed meanwhile is refused.
      const g = await api.act(G.id, action, Object.assign({ version: G.version }, body));
      why = '';
      foundServer();
      accept(g);
      // The setting: a turn that stands ends after its last step, as it did by itself once.
      if (action === 'unit' && $('auto-finish').checked && g.your_turn && g.turn &&
          g.turn.steps_used === g.steps_per_turn && g.turn.can_finish) {
        busy = false;
        await act('finish');
      }
    } catch (e) {
      if (e.offline) {
        lostServer(reread);
      } else {
        why = e.message;
        if (e.game) accept(e.game, true);  // as it stands, changed by another page or the bot
        render();
      }
    } finally {
      busy = false;
    }
  }

  // ---- the state ----
  const human = () => (G.human === 'white' ? 0 : 1);
  const mine = (letter) => letter !== '-' && B.isWhite(letter) === (human() === 0);
  const turnsOf = (g) => (g.history ? g.history.turns : []);
  // A game whose bot the server no longer offers stays readable but cannot go on.
  const settingUp = () => G.phase === 'setup' && G.your_turn && !G.stopped && !lookBack;
  const playing = () =>
    G.phase === 'play' && G.your_turn && !animation && !G.stopped && !lookBack;

  function readSetup(text) {
    const board = Array(64).fill('-');
    for (const w of text.split(' ')) {
      const sq = B.FILES.indexOf(w[1]) + 8 * B.RANKS.indexOf(w[2]);
      board[sq] = w[0];
    }
    return board;
  }

  // Takes a new description of the game: a new turn of the bot is shown step by step first. An
  // answer older than what the page shows (another page's change, or the bot's, came first
  // through the game's events) is not taken, unless it is the game as it stands for certain
  // (`now`: read again after the server was away, whose versions may have begun anew).
  function accept(g, now) {
    if (!now && G && G.id === g.id && g.version < G.version) return;
    const fresh = !G || G.id !== g.id;
    const before = fresh ? turnsOf(g).length : shownTurns;
    G = g;
    if (fresh) {
      traps.splice(0, traps.length, ...G.traps);
      drawing.setFlipped(G.human === 'black');
      drawing.drawSquares();
      if (!panel) panel = SidePanel.create($('side'), G.pieces, onTurnPicked);
      input.unpick();
      why = '';
    }
    if (G.phase === 'setup' && G.your_turn) {
      if (!arrangement) arrangement = readSetup(G.default_setup);
    } else {
      arrangement = null;
    }
    const turns = turnsOf(G);
    if (!fresh && turns.length > before && turns[turns.length - 1].side !== human()) beep();
    if (fresh) lookBack = null;
    // While the person looks back, the bot's answer waits to be shown until they come back.
    if (!lookBack) catchUp(fresh ? turns.length : before);
    input.settle();
    thinkingFrom = G.thinking ? { seconds: G.thinking_seconds || 0, at: performance.now() } : null;
    render();
    watchGame();
  }

  // The bot's turn that came after the `before` turns shown, step by step.
  function catchUp(before) {
    const turns = turnsOf(G);
    if (turns.length > before && turns[turns.length - 1].side !== human()) {
      animation = { turn: turns[turns.length - 1], shown: 0 };
      stepAnimation();
    }
    shownTurns = turns.length;
  }

  // A short beep when the bot has moved, if the person asked for one: no sound file.
  function beep() {
    if (!$('sound').checked || !audio) return;
    try {
      const o = audio.createOscillator(), gain = audio.createGain();
      o.frequency.value = 660;
      gain.gain.setValueAtTime(0.12, audio.currentTime);
      gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.18);
      o.connect(gain).connect(audio.destination);
      o.start();
      o.stop(audio.currentTime + 0.2);
      beeps++;
      $('game-view').dataset.beeps = String(beeps);
    } catch (e) { /* no sound here */ }
  }

  // Looks at the position after line `key` of the record (a setup shows the board after both
  // setups), read-only; the game's own turn (`key` past the record) ends the look.
  function lookAt(key) {
    if (!G) return;
    const l = G.lines[key];
    const h = G.history;
    if (!l || !h) return backToGame();
    const turn = l.kind === 'setup' ? null : h.turns.find((x) => x.label === l.label);
    if (l.kind !== 'setup' && !turn) return backToGame();
    input.unpick();
    $('chooser').hidden = true;
    lookBack = { key, label: l.label, board: turn ? turn.board : h.start, turn };
    render();
  }

  function backToGame() {
    if (!lookBack) return;
    lookBack = null;
    catchUp(shownTurns);
    render();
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

  // ---- every change of the game, from whichever page or bot made it ----
  let watching = null;  // { id, stop }: the game's changes as the keeper sends them

  function watchGame() {
    if (!G || offline || (watching && watching.id === G.id)) return;
    stopWatching();
    const id = G.id;
    const gone = () => { stopWatching(); openGame(id); };
    const stop = api.watch(id, (g) => {
      if (!G || G.id !== id) return;
      if (g.version !== G.version || g.thinking !== G.thinking || g.waiting !== G.waiting ||
          g.trouble !== G.trouble) accept(g);
    }, () => { stopWatching(); lostServer(reread); }, gone);
    watching = { id, stop };
  }

  function stopWatching() {
    if (watching) watching.stop();
    watching = null;
  }

  // The bot's thinking time runs on the page between two readings of the game.
  function tickClock() {
    const th = $('thinking');
    const on = !!(G && G.thinking && thinkingFrom && !animation && !offline);
    th.hidden = !on;
    if (!on) return;
    const s = thinkingFrom.seconds + (performance.now() - thinkingFrom.at) / 1000;
    th.textContent = G.bot + ' thinking: ' + s.toFixed(1) + ' s (up to ' + G.bot_seconds +
                     ' s a move)';
  }

  // Swaps two pieces of the person's setup in the making, when both are theirs.
  function swapSetup(a, b) {
    if (!mine(arrangement[a]) || !mine(arrangement[b]) || a === b) return false;
    [arrangement[a], arrangement[b]] = [arrangement[b], arrangement[a]];
    return true;
  }

  // A turn of the list picked: looked at, or the game's own turn (back to the game).
  function onTurnPicked(key) {
    if (!G) return;
    if (key >= G.lines.length || (lookBack && lookBack.key === key)) backToGame();
    else lookAt(key);
  }

  // ---- drawing ----
  function currentBoard() {
    if (lookBack) return lookBack.board;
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
    if (lookBack) {
      if (lookBack.turn)
        drawing.drawTurn(lookBack.turn, lookBack.turn.steps.length, lookBack.turn.steps.length);
    } else if (animation) {
      drawing.drawTurn(animation.turn, animation.shown, animation.shown - 1);
    } else if (G.turn && G.turn.steps.length) {
      drawing.drawTurn({ side: human(), steps: G.turn.steps.map((s) => ({ ...s, x: [] })) },
                       G.turn.steps.length, G.turn.steps.length);
    } else if (turns.length) {
      const last = turns[turns.length - 1];
      drawing.drawTurn(last, last.steps.length, last.steps.length);
    }
    // Frozen pieces are marked on the position the server described, not on a step shown.
    const frozen = !animation && !lookBack && G.turn ? G.turn.frozen || [] : [];
    drawing.drawPieces(board, (sq) => (sq === input.picked() ? ' picked' : '') +
                                      (frozen.includes(sq) ? ' frozen' : ''));
    if (!lookBack) input.drawMarks();
    HintPanel.draw(drawing);
  }

  function line(parent, text, cls) {
    const d = document.createElement('div');
    if (cls) d.className = cls;
    d.textContent = text;
    parent.appendChild(d);
  }

  // What the picked piece may do: each unit in the server's words, the one under the pointer or
  // the keyboard's square first.
  function previewLines() {
    if (input.picked() < 0 || !playing()) return [];
    const targets = input.targets();
    const at = targets.get(hover >= 0 ? hover : input.cursor());
    if (at) return at.map((u) => u.says);
    return [...targets.values()].flat().map((u) => u.says);
  }

  function drawStatus() {
    const s = $('status');
    B.clear(s);
    const bot = G.bot;
    if (lookBack) {
      line(s, 'Looking back at ' + lookBack.label + ', read-only: the game waits until you go ' +
           'back to it.', 'looking');
    } else if (animation) {
      line(s, bot + ' plays ' + animation.turn.label + ': step ' + animation.shown + ' of ' +
           animation.turn.steps.length);
      line(s, animation.turn.text, 'move');
    } else if (G.phase === 'over') {
      line(s, resultText());
    } else if (G.stopped) {
      line(s, 'This game cannot go on: ' + G.stopped + '.');
    } else if (settingUp()) {
      line(s, 'Your setup (' + G.due + '): drag a piece onto another, or pick two, to swap them; ' +
           'then Done.');
    } else if (G.phase === 'setup') {
      line(s, bot + ' is setting up.');
    } else if (G.your_turn) {
      const used = G.turn.steps_used;
      line(s, 'Your turn (' + G.due + '): ' + used + ' of ' + G.steps_per_turn + ' steps' +
           (input.picked() >= 0 ? '; choose a marked square.'
                        : G.turn.legal.length ? '; pick a piece.' : '; finish the turn, or undo.'));
      if (G.turn.units.length) line(s, G.turn.units.join(' '), 'move');
    } else {
      line(s, bot + ' is thinking.');
    }
    // What the picked piece may do, below the buttons: the buttons stay where they are.
    const preview = $('preview');
    B.clear(preview);
    if (!animation && G.phase === 'play' && G.your_turn)
      for (const text of previewLines()) line(preview, text, 'preview');
    // Why something is refused, where the person looks: the last gesture, or the turn as it
    // stands when it cannot be finished.
    const w = $('why');
    B.clear(w);
    if (animation || lookBack) return;
    if (why) line(w, why);
    if (playing() && G.turn.units.length && !G.turn.can_finish && G.turn.finish_refused)
      line(w, 'Cannot finish the turn: ' + G.turn.finish_refused + '.');
  }

  function resultText() {
    const e = G.end;
    const who = e.winner === null ? 'Nobody wins' :
      (e.winner === G.human ? 'You win' : G.bot + ' wins') + ' (' + e.winner + ')';
    return who + ': ' + e.text + '.';
  }

  // The side panel tells what the board shows: while the bot's answer is shown step by step,
  // its turn is the current one and its side is to move; the end waits for its last step.
  function drawSide() {
    const you = 'you', bot = G.bot;
    panel.setNames(G.human === 'white' ? you : bot, G.human === 'black' ? you : bot);
    const botSide = 1 - human();
    panel.setToMove(animation ? botSide : G.to_act === 'white' ? 0 : G.to_act === 'black' ? 1 : -1);
    if (lookBack) {  // the past turn marked; the list as the game stands
      const entries = G.lines.map((l, i) => ({ key: i, label: l.label,
                                               text: l.kind === 'setup' ? 'setup' : l.text }));
      if (G.phase !== 'over' && G.due) entries.push({ key: G.lines.length, label: G.due,
                                                        text: 'back to the game' });
      panel.setTurns(entries, lookBack.key);
      const start = G.history ? G.history.start : null;
      panel.drawMaterial(start ? currentBoard() : null, start);
      panel.setOutcome(null, '');
      return;
    }
    tickClock();
    const over = G.phase === 'over' && !animation;
    panel.setOutcome(over ? resultText() : null, over ? G.end.detail : '');
    const start = G.history ? G.history.start : null;
    panel.drawMaterial(start ? currentBoard() : null, start);
    const entries = [];
    let current = -1;
    G.lines.forEach((l, i) => {
      if (animation && l.label === animation.turn.label) current = i;
      else if (animation && current >= 0) return;  // nothing after the turn being shown
      entries.push({ key: i, label: l.label, text: l.kind === 'setup' ? 'setup' : l.text });
    });
    if (!animation && G.phase !== 'over' && G.due) {
      current = G.lines.length;
      entries.push({ key: current, label: G.due,
                     text: G.your_turn ? (G.turn && G.turn.units.length ? G.turn.units.join(' ')
                                                                       : '...')
                                       : 'thinking...' });
    }
    panel.setTurns(entries, current);
    if (!animation && current < 0) {
      const list = $('turns');
      list.scrollTop = list.scrollHeight;
    }
  }

  function drawControls() {
    const setup = G.phase === 'setup', play = G.phase === 'play', over = G.phase === 'over';
    for (const id of ['default-setup', 'shuffle', 'setup-done']) $(id).hidden = !settingUp();
    $('undo').hidden = $('finish').hidden = !play;
    $('back-to-game').hidden = !lookBack;
    $('game-view').classList.toggle('looking-back', !!lookBack);
    // Taking back the last turn with the bot's answer: offered in play, refused in its words.
    $('take-back').hidden = !play || !!G.stopped;
    $('take-back').disabled = !G.can_take_back || busy || offline || !!animation || !!lookBack;
    $('take-back').title = G.can_take_back ? 'Take back your last turn and the bot\'s answer'
                                           : 'Cannot take back: ' + G.take_back_refused;
    $('rematch').hidden = !over || !G.bot_id;
    // Looking back takes no action on the game.
    for (const id of ['default-setup', 'shuffle', 'resign']) $(id).disabled = !!lookBack;
    $('undo').disabled = !playing() || !G.turn.can_undo || offline;
    $('finish').disabled = !playing() || !G.turn.can_finish || offline;
    $('setup-done').disabled = offline || !!lookBack;
    $('resign').hidden = over || !!G.stopped;
    if (!$('resign').classList.contains('confirm'))
      $('resign').textContent = setup ? 'Cancel game' : 'Resign';
    // The game can be left at any time: it waits on the server.
    $('new').textContent = over || G.stopped ? 'New game' : 'Back to the list';
    $('auto-finish').closest('label').hidden = !play || !!G.stopped;
    const link = $('replay-link');
    link.hidden = !over && !G.stopped;
    if (!link.hidden) link.href = G.replay;
    $('download').hidden = !api.record;  // a record to keep, where the games are kept here
  }

  function render() {
    if (!G) return;
    $('game-view').dataset.version = String(G.version);  // the state drawn, for tests and tools
    // The tab says whose move it is, for a person looking at another tab.
    const match = 'You vs ' + G.bot;
    document.title = G.phase === 'over' ? 'Game over \u2014 ' + match
      : G.stopped ? 'Stopped \u2014 ' + match
      : G.your_turn && !animation ? 'Your move \u2014 ' + match
      : G.bot + '\'s move \u2014 ' + match;
    $('title').textContent = 'You (' + G.human + ') vs ' + G.bot;
    // Why the game cannot go on here for now, in the keeper's words: the browser's storage is
    // full, or the server could not ask the bot and tries again; else a unit of the turn in the
    // making that no longer played when the game was read back, until the game changes.
    const trouble = G.trouble || G.waiting || G.dropped;
    $('trouble').hidden = !trouble;
    $('trouble').textContent = trouble ? sentence(trouble) : '';
    drawBoard();
    drawStatus();
    drawSide();
    drawControls();
  }

  const sentence = (text) => text.charAt(0).toUpperCase() + text.slice(1) + '.';

  // ---- the views: the start page with the list of games, a game, a game not found ----
  function showView(name) {
    for (const v of ['start-view', 'game-view', 'missing-view']) $(v).hidden = v !== name;
  }

  function leaveGame() {
    G = null;
    lookBack = null;
    animation = null;
    arrangement = null;
    input.unpick();
    why = '';
    stopWatching();
    clearTimeout(retryTimer);
    offline = false;
    $('connection').hidden = true;
  }

  // The start page's list of games, a page of them at a time, newest first.
  let listOffset = 0, listLimit = 50;
  let offlineSaid = false;  // the start page's error says the server cannot be reached

  async function showStart() {
    leaveGame();
    showView('start-view');
    $('title').textContent = 'Play against the bots';
    document.title = 'Play against the bots';
    // Start waits for the opponents: a game with none chosen is no game.
    const sel = $('bot-choice');
    const startButton = $('start');
    if (!sel.options.length) {
      startButton.disabled = true;
      startButton.textContent = 'Loading the opponents\u2026';
    }
    try {
      const [bots, games] = await Promise.all([api.bots(), api.games(listOffset)]);
      // The list was made again (its index could not be read): said once, where errors go. An
      // error of the person's last action stays until the person acts again.
      if (games.notice) $('start-error').textContent = sentence(games.notice);
      else if (offlineSaid) $('start-error').textContent = '';
      offlineSaid = false;
      const chosen = sel.value;
      B.clear(sel);
      for (const b of bots.bots) {
        const o = document.createElement('option');
        o.value = b.id;
        // How strong it is, in the program's words, where it is chosen.
        o.textContent = b.rating_text ? b.name + ' \u00b7 ' + b.rating_text : b.name;
        sel.appendChild(o);
      }
      if (chosen && bots.bots.some((b) => b.id === chosen)) sel.value = chosen;
      startButton.disabled = !sel.options.length;
      startButton.textContent = sel.options.length ? 'Start' : 'No opponent is offered';
      if (!games.games.length && games.offset > 0) {
        listOffset = 0;  // the page shown is gone (its games deleted): back to the newest
        return showStart();
      }
      const body = $('games').tBodies[0];
      B.clear(body);
      for (const g of games.games) {
        const tr = document.createElement('tr');
        tr.dataset.game = g.id;
        const state = g.phase === 'over'
          ? (g.end.winner === g.human ? 'you won' : g.end.winner ? 'you lost' : 'drawn') +
            ' (' + g.end.reason + ')'
          : g.stopped ? 'stopped: ' + g.stopped
          : g.phase + (g.thinking ? ', bot thinking' : '') + ', ' + g.turns +
            (g.turns === 1 ? ' turn' : ' turns');
        const cells = [new Date(g.created * 1000).toLocaleString(), g.bot, g.human, state];
        cells.forEach((text, i) => {
          const td = document.createElement('td');
          if (i === 0) {
            const a = document.createElement('a');
            a.href = api.gameHref(g.id);
            a.textContent = text;
            td.appendChild(a);
          } else {
            td.textContent = text;
          }
          tr.appendChild(td);
        });
        const td = document.createElement('td');
        td.appendChild(deleteButton(g));
        tr.appendChild(td);
        body.appendChild(tr);
      }
      // The stored games that cannot be read: named, with why, and a way to delete them.
      for (const u of (listOffset === 0 && games.unreadable) || []) {
        const tr = document.createElement('tr');
        tr.dataset.unreadable = u.id;
        const what = document.createElement('td');
        what.colSpan = 4;
        what.className = 'error';
        what.textContent = 'Game ' + u.id + ' cannot be read: ' + u.why + '.';
        tr.appendChild(what);
        const td = document.createElement('td');
        td.appendChild(deleteButton({ id: u.id, phase: 'over' }));
        tr.appendChild(td);
        body.appendChild(tr);
      }
      // More games than one page holds: a way to the older and back to the newer.
      const from = games.games.length ? games.offset + 1 : 0;
      $('games-range').textContent = games.total > games.games.length
        ? 'games ' + from + ' to ' + (games.offset + games.games.length) + ' of ' + games.total
        : '';
      listLimit = games.limit;
      $('newer-games').hidden = games.offset === 0;
      $('older-games').hidden = games.offset + games.games.length >= games.total;
    } catch (e) {
      $('start-error').textContent = e.offline
        ? 'The server cannot be reached; trying again every ' + RETRY_MS / 1000 + ' s...'
        : e.message;
      if (e.offline) {
        offlineSaid = true;
        clearTimeout(retryTimer);
        retryTimer = setTimeout(() => { if (!$('start-view').hidden) showStart(); }, RETRY_MS);
      }
    }
  }

  // Deleting asks once more, as resigning does; a running game's bot is stopped by the server.
  function deleteButton(g) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'delete';
    b.textContent = 'Delete';
    b.title = 'Remove this game from the server';
    b.addEventListener('click', async () => {
      if (!b.classList.contains('confirm')) {
        b.classList.add('confirm');
        b.textContent = g.phase === 'over' ? 'Delete for good?' : 'Stop and delete?';
        return;
      }
      b.disabled = true;
      try {
        await api.remove(g.id);
      } catch (e) {
        $('start-error').textContent = e.message;
      }
      showStart();
    });
    return b;
  }

  async function openGame(id) {
    leaveGame();
    showView('game-view');
    const load = async () => accept(await api.game(id));
    try {
      await load();
    } catch (e) {
      if (e.offline) {
        lostServer(load);
      } else {
        // No such game (or another refusal): the server's words, and the way back; no board.
        showView('missing-view');
        $('missing').textContent = e.message.charAt(0).toUpperCase() + e.message.slice(1) + '.';
        document.title = $('title').textContent = 'Play against the bots';
      }
    }
  }

  function route() {
    const id = api.gameAt(location);
    if (id) openGame(id);
    else showStart();
  }

  // ---- wiring ----
  function build() {
    // An error on the start page stays until the person acts again there.
    const clearStartError = () => { $('start-error').textContent = ''; };
    drawing = B.create($('board'), traps);
    $('rules-link').href = api.rulesHref;
    $('missing-back').href = api.listHref();
    $('games-where').textContent = api.where;
    // A record file opened in the replay page, where the rules run in the browser.
    if (api.replayHref) {
      $('open-record-link').href = api.replayHref;
      $('open-record').hidden = false;
    }
    HintPanel.attach({ game: () => G, redraw: render, playing });
    const svg = $('board');
    // Units and the setup's swaps, by the server's lists; looking back takes none.
    input = UnitInput.create({
      drawing, svg, chooser: $('chooser'),
      active: () => !!G,
      turn: () => (playing() ? G.turn : null),
      white: () => human() === 0,
      board: currentBoard,
      play: (unit) => act('unit', { unit }),
      say: (text) => { why = text; },
      redraw: render,
      arranging: settingUp,
      swap: swapSetup,
    });
    svg.addEventListener('pointermove', (e) => {
      const sq = drawing.squareAt(e);
      if (sq === hover) return;
      hover = sq;
      if (G && input.picked() >= 0) drawStatus();
    });
    svg.addEventListener('pointerleave', () => {
      hover = -1;
      if (G && input.picked() >= 0) drawStatus();
    });
    // The board's keys while it has the focus: the arrows, Enter and space.
    svg.addEventListener('keydown', (e) => {
      if (G) input.boardKey(e);
    });
    document.addEventListener('keydown', (e) => {
      if (!G || e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.target.closest && e.target.closest('select, input')) return;
      if (e.key === 'Escape' && lookBack) return backToGame();
      if (input.key(e)) return;  // Escape, or a digit for a choice
      if (e.key === 'u' || e.key === 'U') {
        if (!$('undo').disabled && !$('undo').hidden) act('undo');
      } else if (e.key === 'Enter' && e.shiftKey) {
        if (!$('finish').disabled && !$('finish').hidden) act('finish');
      } else if (e.key === 'f' || e.key === 'F') {
        drawing.flip();
        render();
      }
    });
    $('download').addEventListener('click', async () => {
      if (!G) return;
      try {
        const r = await api.record(G.id);
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([r.text], { type: 'text/plain' }));
        a.download = r.name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      } catch (e) {
        why = e.message;
        render();
      }
    });
    $('undo').addEventListener('click', () => act('undo'));
    $('take-back').addEventListener('click', () => { if (G && G.can_take_back) act('takeback'); });
    $('back-to-game').addEventListener('click', backToGame);
    // Play again: the same bot, the colours swapped.
    $('rematch').addEventListener('click', async () => {
      if (!G || G.phase !== 'over') return;
      try {
        const g = await api.create(G.bot_id, G.human === 'white' ? 'black' : 'white');
        history.pushState(null, '', api.gameHref(g.id));
        leaveGame();
        showView('game-view');
        accept(g);
      } catch (e) {
        why = e.message;
        render();
      }
    });
    $('finish').addEventListener('click', () => act('finish'));
    $('flip').addEventListener('click', () => { if (G) { drawing.flip(); render(); } });
    $('default-setup').addEventListener('click', () => {
      if (!G || !settingUp()) return;
      arrangement = readSetup(G.default_setup);
      input.unpick();
      render();
    });
    $('shuffle').addEventListener('click', () => {
      if (!G || !settingUp()) return;
      const squares = [];
      for (let sq = 0; sq < 64; sq++) if (mine(arrangement[sq])) squares.push(sq);
      for (let i = squares.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        swapSetup(squares[i], squares[j]);
      }
      input.unpick();
      render();
    });
    $('setup-done').addEventListener('click', () => {
      if (!G || !settingUp()) return;
      const words = [];
      for (let sq = 0; sq < 64; sq++)
        if (mine(arrangement[sq])) words.push(arrangement[sq] + B.squareName(sq));
      act('setup', { setup: words.join(' ') });
    });
    $('resign').addEventListener('click', () => {
      if (!G) return;
      const b = $('resign');
      if (!b.classList.contains('confirm')) {
        b.classList.add('confirm');
        b.textContent = G.phase === 'setup' ? 'Really cancel the game?' : 'Really resign?';
        clearTimeout(resignTimer);
        resignTimer = setTimeout(() => { b.classList.remove('confirm'); if (G) render(); }, 4000);
        return;
      }
      b.classList.remove('confirm');
      act('resign');
    });
    $('new').addEventListener('click', () => {
      clearStartError();
      history.pushState(null, '', api.listHref());
      showStart();
    });
    $('missing-back').addEventListener('click', (e) => {
      e.preventDefault();
      clearStartError();
      history.pushState(null, '', api.listHref());
      showStart();
    });
    const sound = $('sound');
    try { sound.checked = localStorage.getItem(SOUND) === 'yes'; } catch (e) { /* none */ }
    const makeAudio = () => {
      if (sound.checked && !audio && window.AudioContext) audio = new AudioContext();
    };
    sound.addEventListener('change', () => {
      makeAudio();
      try { localStorage.setItem(SOUND, sound.checked ? 'yes' : 'no'); } catch (e) { /* */ }
    });
    // A page loaded with the sound on may sound only after the person's first gesture.
    document.addEventListener('pointerdown', makeAudio, { once: true });
    const auto = $('auto-finish');
    try { auto.checked = localStorage.getItem(AUTO_FINISH) === 'yes'; } catch (e) { /* none */ }
    auto.addEventListener('change', () => {
      try { localStorage.setItem(AUTO_FINISH, auto.checked ? 'yes' : 'no'); } catch (e) { /* */ }
    });
    $('new-game').addEventListener('change', clearStartError);
    $('games').addEventListener('click', (e) => {
      if (e.target.closest('button, a')) clearStartError();
    }, true);
    $('new-game').addEventListener('submit', async (e) => {
      e.preventDefault();
      clearStartError();
      if ($('start').disabled) return;
      const colour = document.querySelector('input[name=colour]:checked').value;
      try {
        const g = await api.create($('bot-choice').value, colour);
        history.pushState(null, '', api.gameHref(g.id));
        leaveGame();
        showView('game-view');
        accept(g);
      } catch (err) {
        $('start-error').textContent = err.message;
      }
    });
    $('newer-games').addEventListener('click', () => {
      clearStartError();
      listOffset = Math.max(0, listOffset - listLimit);
      showStart();
    });
    $('older-games').addEventListener('click', () => {
      clearStartError();
      listOffset += listLimit;
      showStart();
    });
    setInterval(tickClock, 100);
    window.addEventListener('popstate', route);
    route();
  }

  build();
})();
