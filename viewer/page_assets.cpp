#include "viewer/page_assets.h"

namespace viewer {

const char PAGE_STYLE[] = R"css(
:root {
  --ink: #1d232a; --muted: #5c6670; --panel: #ffffff; --line: #d6dbe1;
  --light: #eddcb8; --dark: #e2cca0; --trap: #d49a82; --trap-ring: #8c3a27;
  --w-fill: #fffdf5; --w-edge: #2f3338; --w-text: #15181b;
  --b-fill: #262b33; --b-edge: #000000; --b-text: #f7f7f7;
  --own: #e8590c; --foe: #1971c2; --mark: rgba(255, 212, 59, 0.55); --current: #fff3bf;
}
* { box-sizing: border-box; }
body { margin: 0; background: #eef0f3; color: var(--ink);
  font: 15px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
h1 { font-size: 20px; margin: 14px 16px 0; text-align: center; }
h2 { font-size: 13px; text-transform: uppercase; letter-spacing: .06em; color: var(--muted);
  margin: 0 0 6px; }
main { display: flex; flex-wrap: wrap; gap: 18px; padding: 14px; justify-content: center;
  align-items: flex-start; }
#board-panel { width: min(720px, 100%, calc(100vh - 220px)); min-width: 280px; }
#board { display: block; width: 100%; height: auto; background: var(--panel); border-radius: 6px;
  box-shadow: 0 1px 3px rgba(0,0,0,.15); user-select: none; }
#side { flex: 1 1 300px; max-width: 440px; min-width: 260px; display: flex; flex-direction: column;
  gap: 12px; }
#side section { background: var(--panel); border-radius: 6px; padding: 10px 12px;
  box-shadow: 0 1px 3px rgba(0,0,0,.12); }
.sq.light { fill: var(--light); } .sq.dark { fill: var(--dark); } .sq.trap { fill: var(--trap); }
.trap-ring { fill: none; stroke: var(--trap-ring); stroke-width: 3; stroke-dasharray: 7 5; }
.coord { font-size: 22px; fill: var(--muted); text-anchor: middle; dominant-baseline: central; }
.mark { fill: var(--mark); }
.piece circle { stroke-width: 3; }
.piece text { font-weight: bold; text-anchor: middle; dominant-baseline: central;
  font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
.piece.w circle { fill: var(--w-fill); stroke: var(--w-edge); }
.piece.w text { fill: var(--w-text); }
.piece.b circle { fill: var(--b-fill); stroke: var(--b-edge); }
.piece.b text { fill: var(--b-text); }
.piece.captured circle { stroke: #c92a2a; stroke-dasharray: 8 5; }
.piece.captured { animation: fade-out 1.4s ease-in .25s forwards; }
@keyframes fade-out { from { opacity: 1; } to { opacity: .25; } }
@media (prefers-reduced-motion: reduce) { .piece.captured { animation: none; opacity: .25; } }
.arrow { stroke-width: 9; stroke-linecap: round; opacity: .9; fill: none; }
.arrow.own { stroke: var(--own); } .arrow.foe { stroke: var(--foe); stroke-dasharray: 14 9; }
.badge circle { stroke: #fff; stroke-width: 2.5; }
.badge.own circle { fill: var(--own); } .badge.foe circle { fill: var(--foe); }
.badge text { fill: #fff; font-size: 17px; font-weight: bold; text-anchor: middle;
  dominant-baseline: central; }
#status { margin: 8px 2px 4px; min-height: 2.9em; }
#status .move { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; }
#controls { display: flex; gap: 6px; flex-wrap: wrap; }
#controls button { font: inherit; font-size: 15px; min-width: 44px; padding: 5px 9px;
  border: 1px solid var(--line); border-radius: 5px; background: var(--panel); cursor: pointer; }
#controls button:disabled { opacity: .4; cursor: default; }
#slider { width: 100%; margin: 10px 0 2px; }
.help { color: var(--muted); font-size: 13px; margin: 2px; }
.player { display: flex; align-items: center; gap: 8px; margin: 2px 0; }
.player .who { color: var(--muted); min-width: 3.4em; }
.player b { word-break: break-word; }
.player.to-move b::after { content: "\25C0  to move"; margin-left: .6em; font-weight: normal;
  color: var(--own); }
.swatch { width: 16px; height: 16px; border-radius: 50%; border: 2px solid var(--w-edge);
  flex: none; }
.swatch.w { background: var(--w-fill); } .swatch.b { background: var(--b-fill);
  border-color: var(--b-edge); }
#outcome div { margin: 2px 0; }
#outcome .label { color: var(--muted); display: inline-block; min-width: 4.2em; }
.side-material { display: flex; align-items: center; flex-wrap: wrap; gap: 3px; margin: 4px 0; }
.side-material .count { margin-left: auto; color: var(--muted); font-size: 13px; }
.chip { display: inline-flex; align-items: center; justify-content: center; width: 22px;
  height: 22px; border-radius: 50%; font-size: 12px; font-weight: bold; border: 2px solid; }
.chip.w { background: var(--w-fill); color: var(--w-text); border-color: var(--w-edge); }
.chip.b { background: var(--b-fill); color: var(--b-text); border-color: var(--b-edge); }
.chip.lost { opacity: .25; }
#turns { list-style: none; margin: 0; padding: 0; max-height: min(46vh, 520px); overflow-y: auto;
  border-top: 1px solid var(--line); }
#turns li { border-bottom: 1px solid var(--line); }
#turns button { display: flex; gap: 10px; width: 100%; text-align: left; border: 0;
  background: none; padding: 3px 6px; font: inherit; font-size: 14px; cursor: pointer;
  color: inherit; }
#turns button:hover { background: #f1f3f5; }
#turns li.current button { background: var(--current); font-weight: bold; }
#turns .label { min-width: 3em; color: var(--muted); }
#turns .text { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; }
)css";

const char PAGE_BODY[] = R"html(
<h1 id="title"></h1>
<main>
  <section id="board-panel">
    <svg id="board" viewBox="0 0 856 856" role="img" aria-label="game board">
      <defs>
        <marker id="head-own" viewBox="0 0 10 10" refX="6" refY="5" markerWidth="3.4"
                markerHeight="3.4" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="#e8590c"/></marker>
        <marker id="head-foe" viewBox="0 0 10 10" refX="6" refY="5" markerWidth="3.4"
                markerHeight="3.4" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="#1971c2"/></marker>
      </defs>
      <g id="squares"></g><g id="marks"></g><g id="ghosts"></g><g id="pieces"></g>
      <g id="arrows"></g>
    </svg>
    <div id="status" aria-live="polite"></div>
    <div id="controls">
      <button id="first" title="First (Home)" aria-label="first">|&#9664;</button>
      <button id="prev" title="Previous turn (Left)" aria-label="previous turn">&#9664;</button>
      <button id="step-back" title="Previous step (Shift+Left)" aria-label="previous step">&#9665;</button>
      <button id="step-fwd" title="Next step (Shift+Right)" aria-label="next step">&#9655;</button>
      <button id="next" title="Next turn (Right)" aria-label="next turn">&#9654;</button>
      <button id="last" title="Last (End)" aria-label="last">&#9654;|</button>
      <button id="flip" title="Turn the board (F)" aria-label="turn the board">&#8645;</button>
    </div>
    <input type="range" id="slider" min="0" max="0" value="0" step="1" aria-label="turn">
    <p class="help">&#8592; &#8594; turns &middot; Shift + &#8592; &#8594; steps &middot;
      Home / End &middot; F turns the board &middot; click a turn to go there</p>
  </section>
  <aside id="side">
    <section id="players">
      <div class="player" id="player-w"><span class="swatch w"></span><span class="who">White</span>
        <b id="white-name"></b></div>
      <div class="player" id="player-b"><span class="swatch b"></span><span class="who">Black</span>
        <b id="black-name"></b></div>
    </section>
    <section id="outcome">
      <div><span class="label">Result</span> <b id="result"></b></div>
      <div><span class="label">Reason</span> <span id="reason"></span></div>
    </section>
    <section id="material-box">
      <h2>Material</h2>
      <div class="side-material" id="material-w"></div>
      <div class="side-material" id="material-b"></div>
    </section>
    <section id="turns-box">
      <h2>Turns</h2>
      <ol id="turns"></ol>
    </section>
  </aside>
</main>
)html";

// Draws what the data says; it never works out a move, a capture or a result itself.
const char PAGE_SCRIPT[] = R"js(
(function () {
  'use strict';
  const G = JSON.parse(document.getElementById('game-data').textContent);
  const N = G.turns.length;
  const SQ = 100, LEFT = 44, TOP = 12;
  const NS = 'http://www.w3.org/2000/svg';
  const FILES = 'abcdefgh', RANKS = '87654321';
  const TRAPS = G.traps;
  const STRONGEST_FIRST = 'EMHDCR';
  const RADIUS = { R: 30, C: 33, D: 36, H: 39, M: 42, E: 45 };
  const SIDE = ['white', 'black'];
  const $ = (id) => document.getElementById(id);

  // The view: the position after `turn` turns, of which `shown` steps of that turn are played
  // (all of them for the whole turn); `fade` says which captures fade out on their trap.
  let turn = 0, shown = 0, fade = 'turn', flipped = false;

  function el(tag, attrs, parent) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  const clear = (node) => { while (node.firstChild) node.removeChild(node.firstChild); };
  const stepsOf = (k) => (k === 0 ? 0 : G.turns[k - 1].steps.length);
  const isWhite = (letter) => letter === letter.toUpperCase();
  const squareName = (sq) => FILES[sq % 8] + RANKS[sq >> 3];

  function boardAt(k, s) {
    if (k === 0) return G.start;
    const t = G.turns[k - 1];
    return s >= t.steps.length ? t.board : t.steps[s - 1].board;
  }

  function corner(sq) {
    let c = sq % 8, r = sq >> 3;
    if (flipped) { c = 7 - c; r = 7 - r; }
    return [LEFT + c * SQ, TOP + r * SQ];
  }
  function centre(sq) {
    const [x, y] = corner(sq);
    return [x + SQ / 2, y + SQ / 2];
  }

  function drawSquares() {
    const g = $('squares');
    clear(g);
    for (let sq = 0; sq < 64; sq++) {
      const [x, y] = corner(sq);
      const trap = TRAPS.includes(sq);
      const shade = ((sq % 8) + (sq >> 3)) % 2 ? 'dark' : 'light';
      el('rect', { x, y, width: SQ, height: SQ, class: 'sq ' + (trap ? 'trap' : shade),
                   'data-square': squareName(sq) }, g);
      if (trap) el('circle', { cx: x + SQ / 2, cy: y + SQ / 2, r: 44, class: 'trap-ring' }, g);
    }
    for (let i = 0; i < 8; i++) {
      const file = flipped ? FILES[7 - i] : FILES[i];
      const rank = flipped ? RANKS[7 - i] : RANKS[i];
      el('text', { x: LEFT + i * SQ + SQ / 2, y: TOP + 8 * SQ + 22, class: 'coord' }, g)
          .textContent = file;
      el('text', { x: LEFT / 2, y: TOP + i * SQ + SQ / 2, class: 'coord' }, g).textContent = rank;
    }
  }

  function drawPiece(parent, sq, letter, extra) {
    const [x, y] = centre(sq);
    const side = isWhite(letter) ? 'w' : 'b';
    const g = el('g', { class: 'piece ' + side + extra, 'data-sq': squareName(sq),
                        'data-piece': letter, transform: 'translate(' + x + ' ' + y + ')' }, parent);
    const r = RADIUS[letter.toUpperCase()];
    el('circle', { r }, g);
    el('text', { y: 1, 'font-size': Math.round(r * 1.05) }, g).textContent = letter;
  }

  function drawArrow(step, i, own) {
    const [x1, y1] = centre(step.f), [x2, y2] = centre(step.t);
    const dx = Math.sign(x2 - x1), dy = Math.sign(y2 - y1);
    const cls = own ? 'own' : 'foe';
    el('line', { x1: x1 + dx * 14, y1: y1 + dy * 14, x2: x2 - dx * 26, y2: y2 - dy * 26,
                 class: 'arrow ' + cls, 'marker-end': 'url(#head-' + cls + ')' }, $('arrows'));
    const badge = el('g', { class: 'badge ' + cls,
                            transform: 'translate(' + (x1 + x2) / 2 + ' ' + (y1 + y2) / 2 + ')' },
                     $('arrows'));
    el('circle', { r: 13 }, badge);
    el('text', { y: 1 }, badge).textContent = String(i + 1);
  }

  function drawBoard() {
    const board = boardAt(turn, shown);
    const t = turn > 0 ? G.turns[turn - 1] : null;
    for (const id of ['marks', 'ghosts', 'pieces', 'arrows']) clear($(id));
    if (t) {
      const from = fade === 'step' ? shown - 1 : fade === 'turn' ? 0 : shown;
      for (let i = 0; i < shown; i++) {
        const [x, y] = corner(t.steps[i].f);
        el('rect', { x, y, width: SQ, height: SQ, class: 'mark' }, $('marks'));
      }
      for (let i = Math.max(from, 0); i < shown; i++)
        for (const [sq, letter] of t.steps[i].x) drawPiece($('ghosts'), sq, letter, ' captured');
    }
    for (let sq = 0; sq < 64; sq++)
      if (board[sq] !== '-') drawPiece($('pieces'), sq, board[sq], '');
    if (t)
      for (let i = 0; i < shown; i++)
        drawArrow(t.steps[i], i, isWhite(t.steps[i].p) === (t.side === 0));
  }

  function chip(letter, lost) {
    const c = document.createElement('span');
    c.className = 'chip ' + (isWhite(letter) ? 'w' : 'b') + (lost ? ' lost' : '');
    c.textContent = letter;
    c.title = lost ? 'lost' : 'on the board';
    return c;
  }

  // Pieces still on the board (read off the shown position) and, dimmed, those lost so far.
  function drawMaterial(board) {
    for (let side = 0; side < 2; side++) {
      const box = $('material-' + 'wb'[side]);
      clear(box);
      let total = 0;
      for (const type of STRONGEST_FIRST) {
        const letter = side === 0 ? type : type.toLowerCase();
        const count = (s) => s.split(letter).length - 1;
        const now = count(board), lost = Math.max(count(G.start) - now, 0);
        total += now;
        for (let i = 0; i < now; i++) box.appendChild(chip(letter, false));
        for (let i = 0; i < lost; i++) box.appendChild(chip(letter, true));
      }
      const n = document.createElement('span');
      n.className = 'count';
      n.textContent = total + (total === 1 ? ' piece' : ' pieces');
      box.appendChild(n);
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

  function drawList() {
    for (const li of $('turns').children) {
      const on = Number(li.dataset.turn) === turn;
      li.classList.toggle('current', on);
      if (on) {
        li.setAttribute('aria-current', 'step');
        const box = $('turns'), top = li.offsetTop - box.offsetTop;
        if (top < box.scrollTop || top + li.offsetHeight > box.scrollTop + box.clientHeight)
          box.scrollTop = top - box.clientHeight / 2;
      } else {
        li.removeAttribute('aria-current');
      }
    }
  }

  function render() {
    drawBoard();
    drawMaterial(boardAt(turn, shown));
    drawStatus();
    drawList();
    $('slider').value = String(turn);
    const toMove = turn === N ? N % 2 : -1;
    $('player-w').classList.toggle('to-move', toMove === 0 && G.unfinished);
    $('player-b').classList.toggle('to-move', toMove === 1 && G.unfinished);
    $('first').disabled = $('prev').disabled = turn === 0;
    $('next').disabled = $('last').disabled = turn === N && shown === stepsOf(N);
    $('step-back').disabled = turn === 0;
    $('step-fwd').disabled = turn === N && shown === stepsOf(N);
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
    flipped = !flipped;
    drawSquares();
    fade = 'none';
    render();
  }

  function build() {
    const white = G.white || 'white', black = G.black || 'black';
    document.title = G.title;
    $('title').textContent = G.title;
    $('white-name').textContent = white;
    $('black-name').textContent = black;
    $('result').textContent = G.result || 'not given';
    $('reason').textContent = G.reason || (G.result ? '' : 'not given');
    const list = $('turns');
    const entry = (k, label, text) => {
      const li = document.createElement('li');
      li.dataset.turn = String(k);
      const b = document.createElement('button');
      b.type = 'button';
      const l = document.createElement('span');
      l.className = 'label';
      l.textContent = label;
      const x = document.createElement('span');
      x.className = 'text';
      x.textContent = text;
      b.append(l, x);
      b.addEventListener('click', () => go(k));
      li.appendChild(b);
      list.appendChild(li);
    };
    entry(0, 'start', 'setups');
    G.turns.forEach((t, i) => entry(i + 1, t.label, t.text || '(no step)'));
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
    drawSquares();
    const start = Number((location.hash || '#0').slice(1));
    go(Number.isInteger(start) ? start : 0);
  }

  build();
})();
)js";

}  // namespace viewer
