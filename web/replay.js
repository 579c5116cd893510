// The replay page: steps through the turns of the game embedded as data, drawn by board.js.
// When the data holds seeker's analysis of the game (or the page's host makes one), it shows it:
// the graph of white's chance, seeker's move at the position shown (arrows and words), its line,
// and the turns the analysis marks, in the analysis's own words. A page's host (the static site)
// may add tools of its own below the board through window.ReplayHost.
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
  // The analysis, as the data or the host gives it, with its positions by page index; `away`:
  // the host draws the board (a branch explored), {leave, redraw}, and the replay waits.
  let analysis = null, byIndex = new Map(), away = null;
  const graph = ScoreGraph.create($('graph'), (k) => go(k));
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
    // seeker's move from the position shown, once the turn before it is played whole.
    const here = byIndex.get(turn);
    drawing.drawSuggestion(here && shown === stepsOf(turn) && $('show-best').checked
                             ? here.steps.map(stepSquares) : []);
  }

  // A step of the analysis as the board draws it: squares by name ("e2") or by number.
  const squareOf = (v) => (typeof v === 'number' ? v
                           : BoardDrawing.FILES.indexOf(v[0]) + 8 * BoardDrawing.RANKS.indexOf(v[1]));
  const stepSquares = (s) => ({ f: squareOf('from' in s ? s.from : s.f),
                                t: squareOf('to' in s ? s.to : s.t) });

  // ---- the analysis ----
  const percent = (p) => Math.round(p * 100) + ' %';
  const hasCurve = () => analysis && analysis.curve;
  const markOf = (kind) => (analysis.marks || []).find((m) => m.kind === kind);
  // A mark's class: its rank in the analysis's list of marks, the gravest first.
  const rankOf = (kind) => 'rank-' + (analysis.marks || []).findIndex((m) => m.kind === kind);

  function setAnalysis(a, now = true) {
    analysis = a && Array.isArray(a.positions) ? a : null;
    byIndex = new Map(analysis ? analysis.positions.map((p) => [p.index, p]) : []);
    $('analysis').hidden = !analysis;
    markTurns();
    if (!analysis) return;
    const legend = $('marks-legend');
    clear(legend);
    for (const m of analysis.marks || []) {
      const li = document.createElement('li');
      li.dataset.kind = m.kind;
      li.textContent = m.kind + ': ' + m.text;
      legend.appendChild(li);
    }
    const counts = $('mark-counts');
    clear(counts);
    for (const side of SIDE) {
      const c = (analysis.counts || {})[side] || {};
      const d = document.createElement('div');
      d.dataset.side = side;
      d.textContent = side + ': ' + (analysis.marks || []).map((m) => (c[m.kind] || 0) + ' ' +
                                                            m.kind).join(', ');
      counts.appendChild(d);
    }
    if (now) render();
  }

  // The turn played from each marked position carries its mark in the list of turns.
  function markTurns() {
    for (const b of document.querySelectorAll('#turns .mark-badge')) b.remove();
    if (!analysis) return;
    for (const p of analysis.positions) {
      if (!p.mark) continue;
      const li = document.querySelector('#turns li[data-turn="' + (p.index + 1) + '"]');
      if (!li) continue;
      const badge = document.createElement('span');
      badge.className = 'mark-badge ' + rankOf(p.mark);
      badge.dataset.kind = p.mark;
      badge.textContent = p.mark;
      badge.title = (markOf(p.mark) || {}).text || '';
      (li.querySelector('button') || li).appendChild(badge);
    }
  }

  function drawAnalysis() {
    if (!analysis) return;
    // White's chance; without a curve, the score on a scale of the largest one.
    const most = Math.max(1, ...analysis.positions.map((p) => Math.abs(p.score)));
    graph.draw(analysis.positions.map((p) => ({
      index: p.index, mark: p.mark ? rankOf(p.mark) : '', kind: p.mark,
      y: hasCurve() ? p.chance : 0.5 + p.score / (2 * most),
      title: p.label + (p.mark ? ': ' + p.mark + ', ' + (markOf(p.mark) || {}).text : ''),
    })), byIndex.has(turn) ? turn : null);
    const now = $('analysis-now');
    clear(now);
    const line = (parent, text, cls) => {
      const d = document.createElement('div');
      if (cls) d.className = cls;
      d.textContent = text;
      parent.appendChild(d);
      return d;
    };
    const here = byIndex.get(turn);
    if (here) {
      line(now, 'At ' + here.label + ', seeker (depth ' + analysis.depth + '): ' +
           (hasCurve() ? 'white ' + percent(here.chance) + ' to win, ' : '') + 'score ' +
           here.score + ' for white');
      line(now, here.move ? 'seeker would play ' + here.move : 'seeker has no move here');
      if (here.line && here.line.length)
        line(now, 'its line: ' + here.line.join(' / '), 'move').id = 'analysis-line';
    } else {
      line(now, 'No analysis of this position.');
    }
    // The turn that led here, judged from the position before it.
    const turnBox = $('analysis-turn');
    clear(turnBox);
    const before = byIndex.get(turn - 1);
    if (before && before.loss !== null && before.loss !== undefined) {
      const m = before.mark ? markOf(before.mark) : null;
      const judged = m ? ': ' + before.mark + ', ' + m.text : '';
      const preferred = before.move && before.move !== before.played
                          ? '; seeker preferred ' + before.move : '';
      line(turnBox, 'Turn ' + before.label + ' lost ' + before.loss + ' of the score' + judged +
           preferred, m ? 'marked ' + before.mark : '');
    }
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
    if (away) {
      away.redraw();
      return;
    }
    drawBoard();
    drawAnalysis();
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
    if (away) away.leave();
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
    if (G.note) {
      const note = document.createElement('div');
      note.id = 'note';
      note.textContent = G.note.charAt(0).toUpperCase() + G.note.slice(1) + '.';
      document.getElementById('outcome').appendChild(note);
    }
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
    $('show-best').addEventListener('change', render);
    document.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey || away) return;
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
    setAnalysis(G.analysis, false);
    // The host's tools: the board, the position shown, and the analysis to show.
    if (window.ReplayHost) {
      window.ReplayHost.attach({
        game: G, drawing, panel, tools: $('tools'),
        position: () => turn,
        go, setAnalysis,
        analysis: () => analysis,
        // The host draws the board (redraw(), when it is turned round) until `leave` is called
        // back (on a move through the game) or it gives the board back.
        takeBoard(leave, redraw) { away = { leave, redraw }; },
        giveBoard() { away = null; render(); },
      });
    }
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
