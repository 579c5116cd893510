// The tournament's page: shows the data arena wrote (embedded, and status.json while it runs),
// and replays a game from the archive on the board of board.js with the side panel of panel.js,
// with seeker's analysis of it where arena made one (the graph of score_graph.js, the marks in
// the analysis's own words) and a link to the game's own page where it has one.
// Every board, label and wording comes from that data; the page decides nothing itself.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const B = BoardDrawing;
  const served = location.protocol !== 'file:';
  let D = JSON.parse($('tournament-data').textContent);
  let archive = null;  // the archive's games by number, once fetched
  let view = null;     // the game replayed: {game, running, G}, and the turn shown
  let turn = 0;

  const node = SidePanel.node;
  const bot = (i) => D.bots[i] || '?';
  // What arena made of a finished game besides the archive: its analysis, its own page.
  const analysisOf = (game) => (D.analyses || {})[String(game)] || null;
  const pageOf = (game) => (D.pages || {})[String(game)] || null;
  const SIDES = ['white', 'black'];
  const words = (g) => D.words[g[3] + ' ' + g[4]] || [g[4], ''];
  const fixed = (x, n) => (Number.isFinite(x) ? x.toFixed(n) : String(x));
  const signed = (x) => (x >= 0 ? '+' : '') + fixed(x, 1);

  // The boards of a game: the start, then each move line's changes laid over the board before.
  function boardsOf(start, changes) {
    const boards = [start];
    let b = start.split('');
    for (const c of changes) {
      for (let i = 0; i + 2 < c.length; i += 3)
        b[B.RANKS.indexOf(c[i + 1]) * 8 + B.FILES.indexOf(c[i])] = c[i + 2];
      boards.push(b.join(''));
    }
    return boards;
  }
  // A game to replay from its record and boards: the move lines after the two setups.
  function replayOf(entry, white, black, result, reason) {
    const moves = entry.record.slice(2);
    const boards = boardsOf(entry.start_board, entry.board_changes);
    return {
      white, black, result, reason, start: boards[0],
      turns: moves.slice(0, boards.length - 1).map((line, k) => {
        const at = line.indexOf(' ');
        return { label: at < 0 ? line : line.slice(0, at), text: at < 0 ? '' : line.slice(at + 1),
                 board: boards[k + 1] };
      }),
    };
  }

  function drawStandings() {
    const body = $('standings').tBodies[0];
    B.clear(body);
    D.standings.forEach((s, k) => {
      const tr = node('tr', {}, body);
      node('td', { class: 'num' }, tr, String(k + 1));
      node('td', {}, tr, bot(s.bot));
      node('td', { class: 'num' }, tr, s.points + '/' + s.games);
      for (const n of [s.wins, s.losses, s.draws]) node('td', { class: 'num' }, tr, String(n));
      node('td', { class: 'num' }, tr,
           s.elo ? signed(s.elo[0]) + (s.elo[1] > 0 ? ' \u00b1 ' + fixed(s.elo[1], 1) : '') : '');
    });
    $('rating-note').textContent = D.rating_note ? 'No ratings: ' + D.rating_note : '';
    $('elo').textContent = D.elo && D.games_done > 0 ? 'Elo ' + bot(0) + ' \u2212 ' + bot(1) + ': ' + signed(D.elo[0]) +
      ' (95 % interval ' + signed(D.elo[1]) + ' .. ' + signed(D.elo[2]) + ')' : '';
  }

  function drawCrosstable() {
    const t = $('crosstable');
    B.clear(t);
    const head = node('tr', {}, node('thead', {}, t));
    node('th', {}, head);
    D.bots.forEach((n) => node('th', {}, head, n));
    const body = node('tbody', {}, t);
    D.crosstable.forEach((row, i) => {
      const tr = node('tr', {}, body);
      node('th', {}, tr, bot(i));
      row.forEach((c, j) => node('td', { class: 'num' }, tr, i === j ? '\u2013' : c ? c[0] + '/' + c[1] : ''));
    });
  }

  function drawSprt() {
    const s = D.sprt;
    $('sprt-card').hidden = !s;
    if (!s) return;
    $('sprt-text').textContent = 'LLR ' + fixed(s.llr, 2) + ' (bounds ' + fixed(s.lower, 2) + ' .. ' +
      fixed(s.upper, 2) + ') for ' + s.elo0 + ' against ' + s.elo1 + ' Elo' +
      (s.decision > 0 ? ': accepted ' + s.elo1 : s.decision < 0 ? ': accepted ' + s.elo0 : '');
    const svg = $('sprt-chart');
    B.clear(svg);
    const h = s.history, W = 600, H = 220, pad = 24;
    const ns = 'http://www.w3.org/2000/svg';
    const line = (pts, cls, dash) => {
      const p = document.createElementNS(ns, 'polyline');
      p.setAttribute('points', pts.join(' '));
      p.setAttribute('class', cls);
      p.setAttribute('fill', 'none');
      p.setAttribute('stroke-width', '2');
      if (dash) p.setAttribute('stroke-dasharray', '6 4');
      svg.appendChild(p);
    };
    if (h.length === 0) return;
    const n = h[h.length - 1][0] || 1;
    const x = (g) => pad + (W - 2 * pad) * g / n;
    const llrMax = Math.max(Math.abs(s.lower), Math.abs(s.upper), ...h.map((p) => Math.abs(p[1])));
    const yl = (v) => H / 2 - (H / 2 - pad) * v / llrMax;
    const finite = (v) => Number.isFinite(v);
    const elos = h.flatMap((p) => [p[3], p[4]]).filter(finite).map(Math.abs);
    const eloMax = Math.max(10, ...elos);
    const ye = (v) => H / 2 - (H / 2 - pad) * Math.max(-eloMax, Math.min(eloMax, v)) / eloMax;
    line([x(0) + ',' + yl(s.lower), x(n) + ',' + yl(s.lower)], 'llr', true);
    line([x(0) + ',' + yl(s.upper), x(n) + ',' + yl(s.upper)], 'llr', true);
    line(h.map((p) => x(p[0]) + ',' + yl(p[1])), 'llr');
    line(h.filter((p) => finite(p[2])).map((p) => x(p[0]) + ',' + ye(p[2])), 'elo');
    line(h.filter((p) => finite(p[3])).map((p) => x(p[0]) + ',' + ye(p[3])), 'elo', true);
    line(h.filter((p) => finite(p[4])).map((p) => x(p[0]) + ',' + ye(p[4])), 'elo', true);
  }

  function drawEndings() {
    const ul = $('endings');
    B.clear(ul);
    for (const [reason, n] of Object.entries(D.endings)) node('li', {}, ul, reason + ': ' + n);
    $('pentanomial-box').hidden = !D.pentanomial;
    if (D.pentanomial) $('pentanomial').textContent = '[' + D.pentanomial.join(', ') + ']';
  }

  // The games being played, each on a small board that follows its moves.
  function drawRunning() {
    const box = $('running');
    B.clear(box);
    if (D.running.length === 0) node('p', { class: 'note' }, box, D.ended ? 'none: the tournament has ended' : 'none');
    for (const r of D.running) {
      const div = node('div', { class: 'running-game', 'data-game': String(r.game) }, box);
      const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
      svg.setAttribute('viewBox', '0 0 856 856');
      div.appendChild(svg);
      const last = r.record.length ? r.record[r.record.length - 1] : '';
      node('div', { class: 'running-line' }, div, 'game ' + r.game + ': ' + r.white + ' vs ' + r.black);
      node('div', { class: 'running-last' }, div, last);
      if (r.start_board) {
        const drawing = B.create(svg, D.traps);
        drawing.drawSquares();
        const boards = boardsOf(r.start_board, r.board_changes);
        drawing.drawPieces(boards[boards.length - 1]);
      }
      div.addEventListener('click', () => openRunning(r.game));
    }
  }

  function filtered() {
    const b = $('filter-bot').value, res = $('filter-result').value, why = $('filter-reason').value;
    return D.games.filter((g) => (b === '' || String(g[1]) === b || String(g[2]) === b) &&
      (res === '' || words(g)[0] === res) && (why === '' || g[4] === why));
  }

  function fillSelect(id, values) {
    const sel = $(id), was = sel.value;
    while (sel.options.length > 1) sel.remove(1);
    for (const [value, text] of values) node('option', { value }, sel, text);
    sel.value = values.some(([v]) => v === was) ? was : '';
  }

  // Each side's marks in an analysis, as it counts them and in its words ("white: 1 blunder,
  // 0 mistake"), into `into` one after another.
  function drawMarkCounts(a, into, between) {
    if (!a) return;
    const marks = a.marks || [];
    SIDES.forEach((side, i) => {
      const c = (a.counts || {})[side] || {};
      if (i && between) into.append(between);
      node(between ? 'span' : 'div', {
        'data-side': side, title: marks.map((m) => m.kind + ': ' + m.text).join('; '),
      }, into, side + ': ' + marks.map((m) => (c[m.kind] || 0) + ' ' + m.kind).join(', '));
    });
  }

  const SHOWN_GAMES = 500;
  function drawGames() {
    fillSelect('filter-bot', D.bots.map((n, i) => [String(i), n]));
    fillSelect('filter-result', [...new Set(Object.values(D.words).map((w) => w[0]))].map((w) => [w, w]));
    fillSelect('filter-reason', Object.keys(D.endings).map((r) => [r, r]));
    const games = filtered();
    const body = $('games').tBodies[0];
    B.clear(body);
    for (const g of games.slice(-SHOWN_GAMES).reverse()) {
      const tr = node('tr', { 'data-game': String(g[0]) }, body);
      node('td', { class: 'num' }, tr, String(g[0]));
      node('td', {}, tr, bot(g[1]));
      node('td', {}, tr, bot(g[2]));
      node('td', {}, tr, words(g)[0]);
      node('td', {}, tr, g[4] + (g[6] ? ': ' + g[6] : ''));
      node('td', { class: 'num' }, tr, String(g[5]));
      drawMarkCounts(analysisOf(g[0]), node('td', { class: 'marks' }, tr), '; ');
      const cell = node('td', {}, tr), href = pageOf(g[0]);
      if (href) node('a', { class: 'game-page', href }, cell, 'open')
        .addEventListener('click', (e) => e.stopPropagation());
      tr.addEventListener('click', () => openFinished(g[0]));
    }
    $('games-count').textContent = games.length + ' of ' + D.games.length + ' games' +
      (games.length > SHOWN_GAMES ? ', the last ' + SHOWN_GAMES + ' shown' : '');
  }

  function drawAll() {
    document.title = D.title;
    $('title').textContent = D.title;
    $('progress').textContent = D.games_done + ' of ' + D.games_total + ' games finished' +
      (D.ended ? '; the tournament has ended' : '') + ' (written ' + D.updated + ')';
    drawStandings();
    drawCrosstable();
    drawSprt();
    drawEndings();
    drawRunning();
    drawGames();
    if (view && view.running) followRunning();
    else if (view && setAnalysis(false)) go(turn);  // its analysis has come since
  }

  // --- The replay -------------------------------------------------------------------------
  const drawing = B.create($('board'), D.traps);
  const panel = SidePanel.create($('side'), D.pieces, (k) => go(k));
  const graph = ScoreGraph.create($('graph'), (k) => go(k));
  // The analysis of the game replayed, as the data gives it, with its positions by page index
  // (the position after that many turns).
  let analysis = null, byIndex = new Map(), analysisText = null;

  function show(v, at) {
    view = v;
    const G = v.G;
    $('replay').hidden = false;
    $('replay-title').textContent = 'Game ' + v.game + ': ' + G.white + ' vs ' + G.black +
      (v.running ? ' (being played)' : '');
    $('replay-note').textContent = '';
    panel.setNames(G.white, G.black);
    panel.setOutcome(G.result, G.reason);
    panel.setTurns([{ key: 0, label: 'start', text: 'setups' }].concat(
      G.turns.map((t, i) => ({ key: i + 1, label: t.label, text: t.text || '(no step)' }))), 0);
    $('slider').max = String(G.turns.length);
    drawing.drawSquares();
    setAnalysis(true);
    go(at);
  }

  // ---- the analysis of the game replayed, shown in its own words ----
  const percent = (p) => Math.round(p * 100) + ' %';
  const markOf = (kind) => analysis.marks.find((m) => m.kind === kind) || { text: '' };
  // A mark's class: its rank among the analysis's marks, the gravest first (as replay.css has it).
  const rankOf = (kind) => 'rank-' + analysis.marks.findIndex((m) => m.kind === kind);
  const squareOf = (name) => B.FILES.indexOf(name[0]) + 8 * B.RANKS.indexOf(name[1]);

  // The analysis of the game shown (none for a game being played): the legend of its marks, the
  // counts per side, each marked turn badged in the list of turns, the link to its page.
  // Unless `again`, only when it has changed since it was last set; true when set.
  function setAnalysis(again) {
    const a = view && !view.running ? analysisOf(view.game) : null;
    const href = view && !view.running ? pageOf(view.game) : null;
    $('game-page').hidden = !href;
    if (href) $('game-page').setAttribute('href', href);
    const text = JSON.stringify(a);
    if (!again && text === analysisText) return false;
    analysisText = text;
    analysis = a && Array.isArray(a.positions) ? { marks: [], ...a } : null;
    byIndex = new Map(analysis ? analysis.positions.map((p) => [p.index, p]) : []);
    $('analysis').hidden = !analysis;
    for (const b of document.querySelectorAll('#turns .mark-badge')) b.remove();
    B.clear($('marks-legend'));
    B.clear($('mark-counts'));
    if (!analysis) return true;
    for (const m of analysis.marks)
      node('li', { 'data-kind': m.kind }, $('marks-legend'), m.kind + ': ' + m.text);
    drawMarkCounts(analysis, $('mark-counts'), '');
    for (const p of analysis.positions) {
      const li = p.mark && document.querySelector('#turns li[data-turn="' + (p.index + 1) + '"]');
      if (!li) continue;
      node('span', { class: 'mark-badge ' + rankOf(p.mark), 'data-kind': p.mark,
                     title: markOf(p.mark).text }, li.querySelector('button') || li, p.mark);
    }
    return true;
  }

  // The graph with the position shown, seeker's view of it (its move on the board too) and the
  // judgement of the turn that led there.
  function drawAnalysis() {
    const here = byIndex.get(turn);
    const steps = here && $('show-best').checked ? here.steps : [];
    drawing.drawSuggestion(steps.map((s) => ({ f: squareOf(s.from), t: squareOf(s.to) })));
    if (!analysis) return;
    // White's chance; without a curve, the score on the scale of the largest one.
    const most = Math.max(1, ...analysis.positions.map((p) => Math.abs(p.score)));
    graph.draw(analysis.positions.map((p) => ({
      index: p.index, mark: p.mark ? rankOf(p.mark) : '', kind: p.mark,
      y: analysis.curve ? p.chance : 0.5 + p.score / (2 * most),
      title: p.label + (p.mark ? ': ' + p.mark + ', ' + markOf(p.mark).text : ''),
    })), here ? turn : null);
    const box = $('analysis-now');
    B.clear(box);
    if (!here) {
      node('div', {}, box, 'No analysis of this position.');
    } else {
      node('div', {}, box, 'At ' + here.label + ', seeker (depth ' + analysis.depth + '): ' +
           (analysis.curve ? 'white ' + percent(here.chance) + ' to win, ' : '') + 'score ' +
           here.score + ' for white');
      node('div', { class: 'move' }, box, here.move ? 'seeker would play ' + here.move
                                                     : 'seeker has no move here');
      if (here.line && here.line.length)
        node('div', { class: 'move' }, box, 'its line: ' + here.line.join(' / '));
    }
    const before = byIndex.get(turn - 1);
    if (before && before.loss !== null && before.loss !== undefined)
      node('div', { class: before.mark ? 'marked ' + before.mark : '' }, box,
           'Turn ' + before.label + ' lost ' + before.loss + ' of the score' +
           (before.mark ? ': ' + before.mark + ', ' + markOf(before.mark).text : '') +
           (before.move && before.move !== before.played ? '; seeker preferred ' + before.move
                                                         : ''));
  }

  function go(k) {
    if (!view) return;
    const G = view.G, N = G.turns.length;
    turn = Math.min(Math.max(k, 0), N);
    const board = turn === 0 ? G.start : G.turns[turn - 1].board;
    drawing.clearView();
    drawing.drawPieces(board);
    panel.drawMaterial(board, G.start);
    panel.setCurrent(turn);
    $('slider').value = String(turn);
    const t = turn > 0 ? G.turns[turn - 1] : null;
    $('status').textContent = 'Turn ' + turn + ' of ' + N + (t ? ': ' + t.label + ' ' + t.text : '');
    $('first').disabled = $('prev').disabled = turn === 0;
    $('next').disabled = $('last').disabled = turn === N;
    drawAnalysis();
  }

  function noReplay(game, why) {
    view = null;
    setAnalysis(true);
    $('replay').hidden = false;
    $('replay-title').textContent = 'Game ' + game;
    $('replay-note').textContent = why;
  }

  function openFinished(game) {
    const g = D.games.find((x) => x[0] === game);
    const replay = () => {
      const entry = archive.get(game);
      if (!entry) return noReplay(game, 'not in the archive (games.jsonl)');
      if (!entry.start_board) return noReplay(game, 'the game ended at a setup: ' + (g && g[6] || ''));
      const w = g ? words(g) : [entry.result, entry.reason];
      show({ game, running: false, G: replayOf(entry, entry.white.name, entry.black.name, w[0],
                                                w[1] + (entry.detail ? ': ' + entry.detail : '')) }, 0);
    };
    if (archive && archive.has(game)) return replay();
    if (!served) return noReplay(game, 'the replay reads the archive: serve the folder (as arena printed) to replay games here');
    fetch('games.jsonl', { cache: 'no-store' }).then((r) => r.text()).then((text) => {
      archive = new Map();
      for (const line of text.split('\n')) {
        try { const e = JSON.parse(line); archive.set(e.game, e); } catch (e) { /* torn line */ }
      }
      replay();
    }).catch(() => noReplay(game, 'the archive could not be read'));
  }

  function runningReplay(r) {
    return { game: r.game, running: true,
             G: replayOf(r, r.white, r.black, null, null) };
  }
  function openRunning(game) {
    const r = D.running.find((x) => x.game === game);
    if (!r || !r.start_board) return noReplay(game, 'no board yet: the setups are being made');
    const v = runningReplay(r);
    show(v, v.G.turns.length);
  }
  // A game being replayed while it is played: to its latest turn when that was shown, and to
  // the archive once it has finished.
  function followRunning() {
    const r = D.running.find((x) => x.game === view.game);
    if (!r) return openFinished(view.game);
    if (!r.start_board) return;
    const atEnd = turn === view.G.turns.length;
    show(runningReplay(r), atEnd ? Number.MAX_SAFE_INTEGER : turn);
  }

  $('first').addEventListener('click', () => go(0));
  $('prev').addEventListener('click', () => go(turn - 1));
  $('next').addEventListener('click', () => go(turn + 1));
  $('last').addEventListener('click', () => go(Number.MAX_SAFE_INTEGER));
  $('flip').addEventListener('click', () => { drawing.flip(); go(turn); });
  $('close').addEventListener('click', () => { view = null; $('replay').hidden = true; });
  $('show-best').addEventListener('change', () => go(turn));
  $('slider').addEventListener('input', () => go(Number($('slider').value)));
  for (const id of ['filter-bot', 'filter-result', 'filter-reason'])
    $(id).addEventListener('change', drawGames);

  drawAll();
  // Served: the status arena keeps writing, read again every second until the tournament ends.
  function poll() {
    if (!served || D.ended) return;
    fetch('status.json', { cache: 'no-store' }).then((r) => (r.ok ? r.json() : null)).then((d) => {
      if (d) { D = d; drawAll(); }
    }).catch(() => {}).finally(() => setTimeout(poll, 1000));
  }
  setTimeout(poll, 1000);
})();
