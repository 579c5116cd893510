// The one drawing of the board, shared by the replay page and the play page: squares, traps,
// coordinates, pieces (pictures of their animals, or letters), marks, arrows and captured pieces
// fading on their trap. It draws what it is given (boards as 64 letters, a8 first, '-' for an
// empty square) and decides no rule.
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

  // The pieces as pictures of the animals they stand for, drawn facing left in a box of about
  // 96 by 96 around the square's centre: `body` is the silhouette (outlined as one shape, so
  // its parts may overlap), `lines` the details drawn over it (eyes, an ear, a tusk).
  const ANIMALS = {
    E: {
      body: 'M-12 -36 C2 -40 24 -36 34 -26 C42 -16 42 2 36 12 L36 38 L24 38 L22 20 L-2 20 ' +
            'L-4 38 L-16 38 L-17 12 C-20 10 -24 6 -26 2 C-30 10 -32 20 -30 28 ' +
            'C-29 32 -32 35 -36 33 C-40 26 -40 10 -37 0 C-38 -4 -38 -10 -38 -16 ' +
            'C-38 -30 -26 -38 -12 -36 Z M36 -8 C42 -4 44 6 42 14 L40 14 C40 6 38 0 34 -4 Z',
      lines: 'M-12 -28 C-2 -30 6 -22 4 -8 C2 2 -8 4 -14 0 M-28 -18 h0.1 ' +
             'M-30 -4 C-36 0 -42 0 -46 -4',
    },
    M: {
      body: 'M-34 -24 C-38 -24 -44 -22 -44 -18 C-44 -14 -40 -14 -36 -14 C-32 -10 -30 -4 -24 2 ' +
            'C-22 6 -20 10 -20 14 L-18 38 L-12 38 L-12 16 L-6 18 L-4 38 L2 38 L2 18 ' +
            'L14 18 L16 38 L22 38 L22 16 L26 16 L28 38 L34 38 L34 12 C38 6 38 -2 34 -8 ' +
            'C30 -22 24 -28 18 -26 C14 -24 12 -18 10 -16 C8 -24 2 -30 -4 -28 ' +
            'C-10 -26 -12 -18 -14 -12 C-18 -14 -22 -22 -24 -28 C-26 -32 -30 -34 -34 -32 Z' +
            'M-30 -34 L-28 -40 L-24 -34 Z',
      lines: 'M-36 -22 h0.1 M34 -4 C38 0 40 8 38 14',
    },
    H: {
      body: 'M-22 -34 L-40 -20 C-44 -16 -42 -10 -36 -10 L-26 -14 C-22 -6 -18 -2 -16 2 ' +
            'L-16 40 L-10 40 L-8 12 L-2 14 L0 40 L6 40 L8 16 L18 16 L20 40 L26 40 L26 18 ' +
            'L30 16 L32 40 L38 40 C38 26 38 16 36 8 C44 14 44 30 40 34 C48 30 48 12 40 2 ' +
            'C36 -4 30 -6 24 -6 L-2 -8 C-8 -18 -12 -30 -14 -38 L-16 -46 L-20 -38 Z',
      lines: 'M-24 -28 h0.1 M-16 -36 C-12 -26 -8 -16 -2 -8',
    },
    D: {
      body: 'M-30 -22 L-28 -30 L-22 -24 L-12 -22 C-8 -16 -6 -10 -4 -6 L22 -6 ' +
            'C28 -10 32 -20 30 -32 C36 -26 38 -12 30 -2 C32 4 32 8 30 12 L32 34 L26 34 ' +
            'L22 14 L16 14 L16 34 L10 34 L8 12 L-8 12 L-8 34 L-14 34 L-14 12 L-16 10 ' +
            'L-20 34 L-26 34 L-24 4 C-26 -2 -28 -8 -30 -10 L-42 -12 C-46 -14 -46 -20 -42 -20 Z',
      lines: 'M-30 -16 h0.1 M-26 -24 C-20 -22 -18 -16 -20 -8',
    },
    C: {
      body: 'M-22 -30 L-20 -20 C-24 -14 -24 -6 -18 -2 C-22 6 -22 16 -20 24 L-22 32 L-10 32 ' +
            'L-8 26 C-2 30 8 32 18 32 C30 32 38 26 38 14 C38 4 34 -4 34 -12 ' +
            'C34 -18 38 -22 34 -24 ' +
            'C28 -24 28 -14 28 -8 C28 0 32 8 32 14 C30 18 26 20 22 18 C18 10 12 2 2 -2 ' +
            'C4 -6 4 -14 0 -18 L2 -30 L-6 -22 C-10 -24 -14 -24 -16 -24 Z',
      lines: 'M-12 -14 h0.1 M-6 8 L-8 30',
    },
    R: {
      body: 'M-18 -6 C-28 -6 -34 -2 -34 4 C-34 10 -30 12 -24 12 C-22 20 -18 26 -16 30 ' +
            'L-22 34 L-10 34 L-4 30 C4 34 18 34 28 32 L30 28 C34 24 34 16 30 10 ' +
            'C36 8 38 2 34 -2 C30 -4 26 0 26 4 C20 -4 8 -10 -4 -8 C-2 -16 2 -30 0 -38 ' +
            'C-2 -42 -6 -42 -8 -38 L-10 -24 C-12 -34 -16 -44 -20 -44 C-24 -42 -22 -30 -18 -14 Z',
      lines: 'M-24 2 h0.1 M10 22 C16 20 20 26 22 32',
    },
  };
  // A picture's size by the strength of its kind, as the letters' circles were sized.
  const SCALE = { R: 0.8, C: 0.84, D: 0.88, H: 0.93, M: 0.97, E: 1 };

  // Letters instead of pictures: the reader's choice, kept by the browser for every page.
  const LETTERS_KEY = 'board.letters';
  let letters = false;
  try { letters = root.localStorage.getItem(LETTERS_KEY) === 'on'; } catch (e) { /* none */ }

  // The inside of a piece's group: a picture of its animal, or its letter in a circle; its
  // letter and square as its title for screen readers either way.
  function fillPiece(g, letter, square) {
    clear(g);
    const kind = letter.toUpperCase();
    el('title', {}, g).textContent = letter + ' ' + square;
    if (letters) {
      const r = RADIUS[kind];
      el('circle', { r }, g);
      el('text', { y: 1, 'font-size': Math.round(r * 1.05) }, g).textContent = letter;
      return;
    }
    const a = ANIMALS[kind];
    const pic = el('g', { class: 'animal', transform: 'scale(' + SCALE[kind] + ')' }, g);
    el('path', { class: 'edge', d: a.body }, pic);
    el('path', { class: 'body', d: a.body }, pic);
    el('path', { class: 'lines', d: a.lines }, pic);
  }

  // Letters on (true) or pictures: kept, and every piece drawn on the page drawn again.
  function setLetters(on) {
    letters = !!on;
    try { root.localStorage.setItem(LETTERS_KEY, letters ? 'on' : 'off'); } catch (e) { /* none */ }
    for (const g of document.querySelectorAll('g.piece[data-piece]'))
      fillPiece(g, g.getAttribute('data-piece'), g.getAttribute('data-sq'));
  }

  // A checkbox that switches between pictures and letters, for a page to place.
  function lettersToggle() {
    const label = document.createElement('label');
    label.className = 'letters-toggle';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'letters';
    box.checked = letters;
    box.addEventListener('change', () => setLetters(box.checked));
    label.append(box, ' Letters');
    return label;
  }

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
      fillPiece(g, letter, squareName(sq));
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

  root.BoardDrawing = { create, squareName, isWhite, clear, FILES, RANKS, setLetters, lettersToggle,
                         get letters() { return letters; } };
})(window);
