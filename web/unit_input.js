// A person's units on the board, for every page that takes them (the play page, and exploring on
// the replay page): pick a piece and then a marked square, or drag the piece there; one gesture
// that means several units asks which; the keyboard's square moves with the arrows and Enter or
// space taps it; Escape drops the piece picked and the choice, a digit makes the choice. While the
// person arranges a setup the same gestures swap two of their pieces. Every unit offered and every
// refusal comes from the turn the rules describe (its `legal` units with their steps, `refused`
// gestures and the `far` words): this decides no rule.
(function (root) {
  'use strict';

  const MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  // opts: drawing (board.js), svg, chooser (an element for the choice, which the page places in
  // view of the board: it is focused without scrolling), active() whether the board takes
  // gestures at all, turn() the rules' turn when the person may play now (else null), white()
  // whether the person plays white, board() the 64 letters shown, play(unitText) plays a unit,
  // say(text) says why a gesture is refused ('' to clear), redraw() draws the board again
  // (drawMarks() then adds this one's); arranging() (optional) whether the person arranges a
  // setup now, when swap(a, b) swaps the pieces on two squares if both are theirs and says
  // whether it did.
  function create(opts) {
    const B = root.BoardDrawing;
    const { drawing, svg, chooser } = opts;
    const arranging = () => !!(opts.arranging && opts.arranging());
    let picked = -1, dragFrom = -1, cursor = -1;

    const mine = (letter) => letter !== '-' && B.isWhite(letter) === opts.white();

    // The units of the person starting at square sq, by the square the person's piece goes to.
    function targetsFrom(sq) {
      const out = new Map();
      const turn = opts.turn();
      if (!turn || sq < 0) return out;
      for (const u of turn.legal) {
        const s = u.steps.find((x) => mine(x.p));
        if (!s || s.f !== sq) continue;
        if (!out.has(s.t)) out.set(s.t, []);
        out.get(s.t).push(u);
      }
      return out;
    }

    // Why the rules offer no unit for a gesture from square f (to square t, or -1 for the piece
    // itself), in their words.
    function refusal(f, t) {
      const turn = opts.turn();
      const list = turn.refused || [];
      const r = list.find((x) => x.f === f && x.t === t);
      if (r) return r.why;
      if (t >= 0 && list.find((x) => x.f === f && x.t === -1)) return refusal(f, -1);
      return t >= 0 ? turn.far : '';
    }
    // A gesture the rules give no words for leaves what was said before.
    function sayRefused(f, t) {
      const text = refusal(f, t);
      if (text)
        opts.say(opts.board()[f] + ' ' + B.squareName(f) +
                 (t >= 0 ? ' to ' + B.squareName(t) : '') + ': ' + text);
    }

    function choose(f, t) {
      const units = targetsFrom(f).get(t);
      if (!units) return false;
      picked = -1;
      opts.say('');
      if (units.length === 1) {
        opts.play(units[0].text);
        return true;
      }
      // One gesture, several meanings: ask.
      B.clear(chooser);
      units.forEach((u, i) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'choice';
        b.dataset.unit = u.text;
        b.textContent = (i + 1) + ': ' + u.says;
        b.addEventListener('click', () => { chooser.hidden = true; opts.play(u.text); });
        chooser.appendChild(b);
      });
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.textContent = 'Cancel (Esc)';
      cancel.addEventListener('click', () => { chooser.hidden = true; opts.redraw(); });
      chooser.appendChild(cancel);
      chooser.hidden = false;
      // Focused without scrolling: the board stays where the person looks.
      chooser.firstChild.focus({ preventScroll: true });
      opts.redraw();
      return true;
    }

    // A tap (or Enter) on a square.
    function tap(sq) {
      if (sq < 0 || !chooser.hidden) return;
      if (arranging()) {
        if (picked >= 0 && opts.swap(picked, sq)) picked = -1;
        else picked = mine(opts.board()[sq]) && picked !== sq ? sq : -1;
        dragFrom = picked;
        opts.redraw();
        return;
      }
      if (!opts.turn()) return;
      if (picked >= 0 && choose(picked, sq)) {
        dragFrom = -1;  // this press made the unit: its release is no drag's end
        return;
      }
      if (targetsFrom(sq).size) {
        picked = picked === sq ? -1 : sq;
        opts.say('');
      } else if (mine(opts.board()[sq])) {
        sayRefused(sq, -1);
        picked = -1;
      } else if (picked >= 0) {
        sayRefused(picked, sq);
      } else {
        opts.say('');
      }
      dragFrom = picked;
      opts.redraw();
    }

    // The end of a drag on another square.
    function drop(sq) {
      const from = dragFrom;
      dragFrom = -1;
      if (from < 0 || sq < 0 || sq === from) return;
      if (arranging()) {
        if (opts.swap(from, sq)) picked = -1;
        opts.redraw();
      } else if (opts.turn() && !choose(from, sq)) {
        sayRefused(from, sq);
        opts.redraw();
      }
    }

    function moveCursor(dc, dr) {
      if (cursor < 0) cursor = picked >= 0 ? picked : opts.white() ? 52 : 12;
      const flip = drawing.flipped ? -1 : 1;
      const c = Math.min(7, Math.max(0, (cursor % 8) + dc * flip));
      const r = Math.min(7, Math.max(0, (cursor >> 3) + dr * flip));
      cursor = r * 8 + c;
      opts.redraw();
    }

    svg.addEventListener('pointerdown', (e) => {
      if (!opts.active() || (e.button !== undefined && e.button !== 0)) return;
      e.preventDefault();
      cursor = -1;
      tap(drawing.squareAt(e));
    });
    svg.addEventListener('pointerup', (e) => {
      if (opts.active()) drop(drawing.squareAt(e));
    });
    // A press released off the board ends no drag later: the next release is a press's own.
    for (const type of ['pointerup', 'pointercancel'])
      root.addEventListener(type, () => { dragFrom = -1; });

    // The board's own keys, the arrows and Enter or space (the first Enter shows the keyboard's
    // square); true when it was one. Enter or space on a button is the button's.
    function boardKey(e) {
      const onButton = e.target.closest && e.target.closest('button');
      if (e.key in MOVES) {
        e.preventDefault();
        moveCursor(...MOVES[e.key]);
      } else if (((e.key === 'Enter' && !e.shiftKey) || e.key === ' ') && !onButton) {
        e.preventDefault();
        if (cursor < 0) moveCursor(0, 0);
        else tap(cursor);
      } else {
        return false;
      }
      return true;
    }

    // The page's keys for the gestures, Escape and a digit for a choice; true when it was one.
    function key(e) {
      if (e.key === 'Escape') {
        picked = -1;
        opts.say('');
        chooser.hidden = true;
        opts.redraw();
      } else if (!chooser.hidden && /^[1-9]$/.test(e.key)) {
        const b = chooser.querySelectorAll('.choice')[Number(e.key) - 1];
        if (b) b.click();
      } else {
        return false;
      }
      return true;
    }

    // The picked piece's squares (red where a unit captures) and the keyboard's square, on the
    // board as drawn.
    function drawMarks() {
      const plain = [], capture = [];
      for (const [sq, units] of targetsFrom(picked))
        (units.some((u) => u.captures.length) ? capture : plain).push(sq);
      drawing.drawMarks(plain, 'target', 'targets');
      drawing.drawMarks(capture, 'target capture', 'targets');
      if (cursor >= 0) drawing.drawMarks([cursor], 'cursor', 'cursor');
    }

    return {
      key, boardKey, drawMarks,
      picked: () => picked,
      cursor: () => cursor,
      // The picked piece's units, by the square its own piece goes to.
      targets: () => targetsFrom(picked),
      // The piece picked is dropped (the game changed under it, or is left).
      unpick() { picked = -1; },
      reset() {
        picked = dragFrom = cursor = -1;
        chooser.hidden = true;
      },
      // A unit played or taken back: the picked piece stays only while it has somewhere to go.
      settle() {
        if (picked >= 0 && !targetsFrom(picked).size) picked = -1;
      },
    };
  }

  root.UnitInput = { create };
})(window);
