// The one drawing of the board, shared by the replay page and the play page: squares, traps,
// coordinates, pieces, marks, arrows and captured pieces fading on their trap. It draws what it
// is given (boards as 64 letters, a8 first, '-' for an empty square) and decides no rule.
(function (root) {
  'use strict';
  const SQ = 100, LEFT = 44, TOP = 12;
  const NS = 'http://www.w3.org/2000/svg';
  const FILES = 'abcdefgh', RANKS = '87654321';
  const RADIUS = { R: 30, C: 33, D: 36, H: 39, M: 42, E: 45 };
  const LAYERS = ['squares', 'marks', 'targets', 'ghosts', 'pieces', 'arrows', 'cursor'];

  function el(tag, attrs, parent) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  const clear = (node) => { while (node.firstChild) node.removeChild(node.firstChild); };
  const isWhite = (letter) => letter === letter.toUpperCase();
  const squareName = (sq) => FILES[sq % 8] + RANKS[sq >> 3];

  // Draws into svg (viewBox 0 0 856 856); traps: the trap squares, as the program gives them.
  function create(svg, traps) {
    let flipped = false;
    if (!svg.querySelector('defs')) {
      const defs = el('defs', {}, svg);
      for (const [id, colour] of [['head-own', '#e8590c'], ['head-foe', '#1971c2']]) {
        const m = el('marker', { id, viewBox: '0 0 10 10', refX: 6, refY: 5, markerWidth: 3.4,
                                 markerHeight: 3.4, orient: 'auto' }, defs);
        el('path', { d: 'M0,0 L10,5 L0,10 z', fill: colour }, m);
      }
    }
    const layer = {};
    for (const id of LAYERS) layer[id] = svg.querySelector('#' + id) || el('g', { id }, svg);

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
      const g = layer.squares;
      clear(g);
      for (let sq = 0; sq < 64; sq++) {
        const [x, y] = corner(sq);
        const trap = traps.includes(sq);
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
        el('text', { x: LEFT / 2, y: TOP + i * SQ + SQ / 2, class: 'coord' }, g)
            .textContent = rank;
      }
    }

    function drawPiece(parent, sq, letter, extra) {
      const [x, y] = centre(sq);
      const side = isWhite(letter) ? 'w' : 'b';
      const g = el('g', { class: 'piece ' + side + (extra || ''), 'data-sq': squareName(sq),
                          'data-piece': letter, transform: 'translate(' + x + ' ' + y + ')' },
                   parent);
      const r = RADIUS[letter.toUpperCase()];
      el('circle', { r }, g);
      el('text', { y: 1, 'font-size': Math.round(r * 1.05) }, g).textContent = letter;
    }

    // The pieces of a board; extraFor(sq) may add classes to a piece.
    function drawPieces(board, extraFor) {
      clear(layer.pieces);
      for (let sq = 0; sq < 64; sq++)
        if (board[sq] !== '-') drawPiece(layer.pieces, sq, board[sq], extraFor ? extraFor(sq) : '');
    }

    // Pieces lost on a trap, fading: a list of [square, letter].
    function drawGhosts(list) {
      for (const [sq, letter] of list) drawPiece(layer.ghosts, sq, letter, ' captured');
    }

    // A rectangle over each square, with the given class, in the marks or targets layer.
    function drawMarks(squares, cls, where) {
      for (const sq of squares) {
        const [x, y] = corner(sq);
        el('rect', { x, y, width: SQ, height: SQ, class: cls, 'data-square': squareName(sq) },
           layer[where || 'marks']);
      }
    }

    // Step i of a turn as a numbered arrow; own: a piece of the side whose turn it is.
    function drawArrow(step, i, own) {
      const [x1, y1] = centre(step.f), [x2, y2] = centre(step.t);
      const dx = Math.sign(x2 - x1), dy = Math.sign(y2 - y1);
      const cls = own ? 'own' : 'foe';
      el('line', { x1: x1 + dx * 14, y1: y1 + dy * 14, x2: x2 - dx * 26, y2: y2 - dy * 26,
                   class: 'arrow ' + cls, 'marker-end': 'url(#head-' + cls + ')' }, layer.arrows);
      const badge = el('g', { class: 'badge ' + cls,
                              transform: 'translate(' + (x1 + x2) / 2 + ' ' + (y1 + y2) / 2 + ')' },
                       layer.arrows);
      el('circle', { r: 13 }, badge);
      el('text', { y: 1 }, badge).textContent = String(i + 1);
    }

    // The first `shown` steps of a turn: where the pieces left from, arrows, and the captures
    // of the steps from `fadeFrom` on fading.
    function drawTurn(turn, shown, fadeFrom) {
      const steps = turn.steps.slice(0, shown);
      drawMarks(steps.map((s) => s.f), 'mark');
      for (let i = Math.max(fadeFrom, 0); i < shown; i++) drawGhosts(turn.steps[i].x);
      steps.forEach((s, i) => drawArrow(s, i, isWhite(s.p) === (turn.side === 0)));
    }

    // Empties the layers that change from one view to the next.
    function clearView() {
      for (const id of ['marks', 'targets', 'ghosts', 'pieces', 'arrows', 'cursor'])
        clear(layer[id]);
    }

    // A move suggested, not played: its steps ({f, t} squares) as numbered arrows of their own
    // colour in a layer above the rest, which this alone draws and empties (none for an empty
    // list).
    function drawSuggestion(steps) {
      if (!svg.querySelector('#head-best')) {
        const m = el('marker', { id: 'head-best', viewBox: '0 0 10 10', refX: 6, refY: 5,
                                 markerWidth: 3.4, markerHeight: 3.4, orient: 'auto' },
                     svg.querySelector('defs'));
        el('path', { d: 'M0,0 L10,5 L0,10 z', class: 'suggested-head' }, m);
      }
      const g = svg.querySelector('#suggested') || el('g', { id: 'suggested' }, svg);
      clear(g);
      steps.forEach((step, i) => {
        const [x1, y1] = centre(step.f), [x2, y2] = centre(step.t);
        const dx = Math.sign(x2 - x1), dy = Math.sign(y2 - y1);
        el('line', { x1: x1 + dx * 20, y1: y1 + dy * 20, x2: x2 - dx * 30, y2: y2 - dy * 30,
                     class: 'arrow suggested', 'marker-end': 'url(#head-best)',
                     'data-from': squareName(step.f), 'data-to': squareName(step.t) }, g);
        const badge = el('g', { class: 'badge suggested', transform: 'translate(' +
                                (x1 * 2 + x2) / 3 + ' ' + (y1 * 2 + y2) / 3 + ')' }, g);
        el('circle', { r: 11 }, badge);
        el('text', { y: 1 }, badge).textContent = String(i + 1);
      });
    }

    // The square under a pointer event, or -1.
    function squareAt(evt) {
      const m = svg.getScreenCTM();
      if (!m) return -1;
      const p = svg.createSVGPoint();
      p.x = evt.clientX;
      p.y = evt.clientY;
      const q = p.matrixTransform(m.inverse());
      let c = Math.floor((q.x - LEFT) / SQ), r = Math.floor((q.y - TOP) / SQ);
      if (c < 0 || c > 7 || r < 0 || r > 7) return -1;
      if (flipped) { c = 7 - c; r = 7 - r; }
      return r * 8 + c;
    }

    return {
      layer, corner, centre, drawSquares, drawPiece, drawPieces, drawGhosts, drawMarks,
      drawArrow, drawTurn, clearView, squareAt, drawSuggestion,
      flip() { flipped = !flipped; drawSquares(); },
      setFlipped(on) { if (on !== flipped) { flipped = on; drawSquares(); } },
      get flipped() { return flipped; },
    };
  }

  root.BoardDrawing = { create, squareName, isWhite, clear, FILES, RANKS };
})(window);
