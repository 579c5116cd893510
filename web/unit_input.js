// A person's units on the board, as the play page takes them: pick a piece and then a marked
// square, or drag the piece there; one gesture that means several units asks which; the keyboard's
// square moves with the arrows and Enter or space taps it; Escape drops the piece picked. Every
// unit offered and every refusal comes from the turn the rules describe (its `legal` units with
// their steps, `refused` gestures and the `far` words): this decides no rule.
(function (root) {
  'use strict';

  // opts: drawing (board.js), svg, chooser (an element for the choice), turn() the rules' turn
  // when the person may play now (else null), white() whether the person plays white, board()
  // the position's 64 letters, play(unitText) plays a unit, say(text) says why a gesture is
  // refused ('' to clear), redraw() draws the board again (drawMarks() then adds this one's).
  function create(opts) {
    const B = root.BoardDrawing;
    const { drawing, svg, chooser } = opts;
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

    function refusal(f, t) {
      const turn = opts.turn();
      const list = turn.refused || [];
      const r = list.find((x) => x.f === f && x.t === t);
      if (r) return r.why;
      if (t >= 0 && list.find((x) => x.f === f && x.t === -1)) return refusal(f, -1);
      return t >= 0 ? turn.far : '';
    }
    function sayRefused(f, t) {
      const text = refusal(f, t);
      opts.say(text ? opts.board()[f] + ' ' + B.squareName(f) +
                      (t >= 0 ? ' to ' + B.squareName(t) : '') + ': ' + text : '');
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
      chooser.firstChild.focus();
      opts.redraw();
      return true;
    }

    function tap(sq) {
      if (sq < 0 || !chooser.hidden || !opts.turn()) return;
      if (picked >= 0 && choose(picked, sq)) return;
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

    function drop(sq) {
      const from = dragFrom;
      dragFrom = -1;
      if (from < 0 || sq < 0 || sq === from || !opts.turn()) return;
      if (!choose(from, sq)) {
        sayRefused(from, sq);
        opts.redraw();
      }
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

    // A key for the board; true when it was one.
    function key(e) {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const onButton = e.target.closest && e.target.closest('button');
      if (e.key in moves) {
        e.preventDefault();
        if (cursor < 0) cursor = picked >= 0 ? picked : opts.white() ? 52 : 12;
        const flip = drawing.flipped ? -1 : 1;
        const [dc, dr] = moves[e.key];
        const c = Math.min(7, Math.max(0, (cursor % 8) + dc * flip));
        const r = Math.min(7, Math.max(0, (cursor >> 3) + dr * flip));
        cursor = r * 8 + c;
        opts.redraw();
      } else if (((e.key === 'Enter' && !e.shiftKey) || e.key === ' ') && cursor >= 0 && !onButton) {
        e.preventDefault();
        tap(cursor);
      } else if (e.key === 'Escape') {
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
      if (cursor >= 0) drawing.drawMarks([cursor], 'cursor', 'cursor');
      if (picked < 0) return;
      const plain = [], capture = [];
      for (const [sq, units] of targetsFrom(picked))
        (units.some((u) => u.captures.length) ? capture : plain).push(sq);
      drawing.drawMarks(plain, 'target', 'targets');
      drawing.drawMarks(capture, 'target capture', 'targets');
    }

    return {
      key, drawMarks,
      picked: () => picked,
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
