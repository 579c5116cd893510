// The replay page: steps through the turns of the game embedded as data, drawn by board.js.
(function () {
  'use strict';
  const G = JSON.parse(document.getElementById('game-data').textContent);
  const N = G.turns.length;
  const SIDE = ['white', 'black'];
  const $ = (id) => document.getElementById(id);
  const drawing = BoardDrawing.create($('board'), G.traps);
  const clear = BoardDrawing.clear;
  const panel = SidePanel.create($('side'), G.pieces, (k) => go(k));

  // The view: the position after `turn` turns, of which `shown` steps of that turn are played
  // (all of them for the whole turn); `fade` says which captures fade out on their trap.
  let turn = 0, shown = 0, fade = 'turn';
  // Whether the address is the page's own (it names no turn): then it is never rewritten.
  let ownAddress = false;

  const stepsOf = (k) => (k === 0 ? 0 : G.turns[k - 1].steps.length);

  function boardAt(k, s) {
    if (k === 0) return G.start;
    const t = G.turns[k - 1];
    return s >= t.steps.length ? t.board : t.steps[s - 1].board;
  }

  function drawBoard() {
    const t = turn > 0 ? G.turns[turn - 1] : null;
    drawing.clearView();
    if (t) drawing.drawTurn(t, shown, fade === 'step' ? shown - 1 : fade === 'turn' ? 0 : shown);
    drawing.drawPieces(boardAt(turn, shown));
  }

  function drawStatus() {
    const s = $('status');
    clear(s);
    const line = (text, cls) => {
      const d = document.createElement('div');
      if (cls) d.className = cls;
      d.textContent = text;
      s.appendChild(d);
    };
    if (turn === 0) {
      line('Start: both sides set up' + (N ? '' : '; no turn was played'));
      line(N + (N === 1 ? ' turn' : ' turns') + ' in the game');
      return;
    }
    const t = G.turns[turn - 1], n = t.steps.length;
    line('Turn ' + turn + ' of ' + N + ': ' + t.label + ', ' + SIDE[t.side] +
         (n === 0 ? ', no step' : shown < n ? ', step ' + shown + ' of ' + n
                                            : ', ' + n + (n === 1 ? ' step' : ' steps')));
    line(t.text || '(no step)', 'move');
  }

  function render() {
    drawBoard();
    // The side panel shows the position on the board: pieces left and lost, the turn shown.
    panel.drawMaterial(boardAt(turn, shown), G.start);
    drawStatus();
    panel.setCurrent(turn);
    $('slider').value = String(turn);
    panel.setToMove(turn === N && G.unfinished ? N % 2 : -1);
    $('first').disabled = $('prev').disabled = turn === 0;
    $('next').disabled = $('last').disabled = turn === N && shown === stepsOf(N);
    $('step-back').disabled = turn === 0;
    $('step-fwd').disabled = turn === N && shown === stepsOf(N);
    if (ownAddress) return;
    try { history.replaceState(null, '', '#' + turn); } catch (e) { /* not allowed here */ }
  }

  function go(k) {
    turn = Math.min(Math.max(k, 0), N);
    shown = stepsOf(turn);
    fade = 'turn';
    render();
  }
  function stepForward() {
    if (shown < stepsOf(turn)) {
      shown++;
    } else if (turn < N) {
      turn++;
      shown = Math.min(1, stepsOf(turn));
    }
    fade = 'step';
    render();
  }
  function stepBack() {
    if (shown > 1) {
      shown--;
    } else if (turn > 0) {
      turn--;
      shown = stepsOf(turn);
    }
    fade = 'none';
    render();
  }
  function flip() {
    drawing.flip();
    fade = 'none';
    render();
  }

  function build() {
    const white = G.white || 'white', black = G.black || 'black';
    document.title = G.title;
    $('title').textContent = G.title;
    panel.setNames(white, black);
    if (G.white_command || G.black_command) {
      $('white-command').textContent = G.white_command;
      $('black-command').textContent = G.black_command;
      $('commands').hidden = false;
    }
    panel.setOutcome(G.result || 'not given', G.reason || (G.result ? '' : 'not given'));
    panel.setTurns([{ key: 0, label: 'start', text: 'setups' }].concat(
      G.turns.map((t, i) => ({ key: i + 1, label: t.label, text: t.text || '(no step)' }))), 0);
    const slider = $('slider');
    slider.max = String(N);
    slider.addEventListener('input', () => go(Number(slider.value)));
    $('first').addEventListener('click', () => go(0));
    $('prev').addEventListener('click', () => go(turn - 1));
    $('next').addEventListener('click', () => go(turn + 1));
    $('last').addEventListener('click', () => go(N));
    $('step-back').addEventListener('click', stepBack);
    $('step-fwd').addEventListener('click', stepForward);
    $('flip').addEventListener('click', flip);
    document.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const keys = {
        ArrowRight: () => (e.shiftKey ? stepForward() : go(turn + 1)),
        ArrowLeft: () => (e.shiftKey ? stepBack() : go(turn - 1)),
        Home: () => go(0),
        End: () => go(N),
        '.': stepForward,
        ',': stepBack,
        f: flip,
        F: flip,
      };
      if (!(e.key in keys)) return;
      e.preventDefault();
      keys[e.key]();
    });
    // A page told so: turned round for black, with a link back to where it came from.
    if (G.flipped) drawing.flip();
    if (G.back) {
      const nav = document.createElement('nav');
      const a = document.createElement('a');
      a.id = 'back-link';
      a.href = G.back.href;
      a.textContent = G.back.text;
      nav.appendChild(a);
      document.body.insertBefore(nav, document.body.firstChild);
    }
    drawing.drawSquares();
    showRefusal();
    // The turn the address names; else the start, or the last position for a page told so. An
    // address that names no turn (the site's replay of a kept game names the game) stays as it
    // is, so that a reload or a bookmark shows the same game.
    const name = decodeURIComponent(location.hash.slice(1));
    const named = name ? startTurn(name) : -1;
    ownAddress = name !== '' && named < 0;
    go(named >= 0 ? named : G.open_at === 'end' ? N : 0);
  }

  // The referee's verdict on a record line it refused, as the program words it, above the board.
  function showRefusal() {
    if (!G.refused) return;
    const p = document.createElement('p');
    p.id = 'refused';
    p.className = 'refused';
    p.setAttribute('role', 'alert');
    p.textContent = G.refused;
    $('board-panel').insertBefore(p, $('board'));
  }

  // The turn an address names: a position number ("#23") or a record label ("#11w"; the setup
  // labels name the start).
  // -1 for a name that is neither.
  function startTurn(name) {
    if (/^\d+$/.test(name)) return Number(name);
    if (name === '1w' || name === '1b') return 0;
    const k = G.turns.findIndex((t) => t.label === name);
    return k < 0 ? -1 : k + 1;
  }

  build();
})();
