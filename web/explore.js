// Exploring from a position of the replay, on the static site: the person plays other units on
// the replay's board with the play page's gestures (pick a piece, then a marked square, or drag
// it; a choice when one gesture means several units) and sees the rules' refusals in their words;
// once the turn is finished, seeker answers in the worker and the page shows its reply, then its
// view of the position reached (its move and score, the hint's words). The branch is a game of the
// rules' own kept in this page only: made from the record up to the position, with the person on
// the side to move there (the rules say which) and seeker as the other. "Back to the game" drops
// it.
(function (root) {
  'use strict';

  function node(tag, attrs, parent, text) {
    const e = document.createElement(tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // The record's lines up to the position after `turns` turns: its setup lines as written, then
  // the turns as the replay gives them (label and text).
  function recordUpTo(record, game, turns) {
    const lines = record.split('\n').map((l) => l.trim()).filter((l) => l);
    // A game log holds copies of the record: the last one that sets up both sides.
    let from = -1;
    for (let i = 0; i + 1 < lines.length; i++)
      if (lines[i].split(/\s+/)[0] === '1w' && lines[i + 1].split(/\s+/)[0] === '1b') from = i;
    const setups = from < 0 ? [] : lines.slice(from, from + 2);
    return setups.concat(game.turns.slice(0, turns).map((t) => (t.label + ' ' + t.text).trim()));
  }

  function attach(page, record, row, startButton, { rulesCall, runSeeker, bot }) {
    const B = root.BoardDrawing;  // the replay page's drawing, there once the page is made
    const box = node('div', { id: 'explore-box', hidden: '' }, row);
    const status = node('div', { id: 'explore-status', 'aria-live': 'polite' }, box);
    const why = node('div', { id: 'explore-why', class: 'error' }, box);
    const chooser = node('div', { id: 'explore-chooser', hidden: '' }, box);
    const controls = node('div', { class: 'explore-controls' }, box);
    const undo = node('button', { type: 'button', id: 'explore-undo' }, controls, 'Undo step');
    const finish = node('button', { type: 'button', id: 'explore-finish' }, controls,
                        'Finish the turn');
    const back = node('button', { type: 'button', id: 'explore-back' }, controls,
                      'Back to the game');
    const seekerBox = node('div', { id: 'explore-seeker', 'aria-live': 'polite' }, box);
    const drawing = page.drawing;
    const svg = drawing.layer.squares.ownerSVGElement;

    let state = null;   // the rules' game of the branch
    let view = null;    // its view, as the rules last gave it
    let from = 0;       // the replay's position it started at
    let picked = -1, dragFrom = -1, cursor = -1, busy = false;
    let live = 0;       // which branch is running: a seeker answer for an older one is dropped

    const mine = (letter) => letter !== '-' && view && B.isWhite(letter) === (view.human === 'white');
    const playing = () => view && view.phase === 'play' && view.your_turn && !busy;
    const board = () => (view.turn ? view.turn.board : view.board);

    function targetsFrom(sq) {
      const out = new Map();
      if (!playing() || sq < 0) return out;
      for (const u of view.turn.legal) {
        const s = u.steps.find((x) => mine(x.p));
        if (!s || s.f !== sq) continue;
        if (!out.has(s.t)) out.set(s.t, []);
        out.get(s.t).push(u);
      }
      return out;
    }
    function refusal(f, t) {
      const list = view.turn.refused || [];
      const r = list.find((x) => x.f === f && x.t === t);
      if (r) return r.why;
      if (t >= 0 && list.find((x) => x.f === f && x.t === -1)) return refusal(f, -1);
      return t >= 0 ? view.turn.far : '';
    }
    function sayRefused(f, t) {
      const text = refusal(f, t);
      why.textContent = text ? board()[f] + ' ' + B.squareName(f) +
                               (t >= 0 ? ' to ' + B.squareName(t) : '') + ': ' + text : '';
    }

    function draw() {
      if (!state) return;
      drawing.clearView();
      drawing.drawSuggestion([]);
      const turns = view.history ? view.history.turns : [];
      if (view.turn && view.turn.steps.length) {
        drawing.drawTurn({ side: view.human === 'white' ? 0 : 1,
                           steps: view.turn.steps.map((s) => ({ ...s, x: [] })) },
                         view.turn.steps.length, view.turn.steps.length);
      } else if (turns.length > from) {
        const last = turns[turns.length - 1];
        drawing.drawTurn(last, last.steps.length, last.steps.length);
      }
      drawing.drawPieces(board(), (sq) => (sq === picked ? ' picked' : ''));
      if (cursor >= 0) drawing.drawMarks([cursor], 'cursor', 'cursor');
      if (picked >= 0) {
        const plain = [], capture = [];
        for (const [sq, units] of targetsFrom(picked))
          (units.some((u) => u.captures.length) ? capture : plain).push(sq);
        drawing.drawMarks(plain, 'target', 'targets');
        drawing.drawMarks(capture, 'target capture', 'targets');
      }
      B.clear(status);
      const say = (text, cls) => node('div', cls ? { class: cls } : {}, status, text);
      say('Exploring from ' + (from === 0 ? 'the start' : 'turn ' + from) + ' (not part of the ' +
          'game): ' + (view.phase === 'over' ? view.end.text
                       : view.your_turn ? 'your units for ' + view.due + ', ' + view.turn.steps_used +
                                          ' of ' + view.steps_per_turn + ' steps'
                                        : 'seeker answers ' + view.due + '...'));
      if (view.turn && view.turn.units.length) say(view.turn.units.join(' '), 'move');
      undo.disabled = !playing() || !view.turn.can_undo;
      finish.disabled = !playing() || !view.turn.can_finish;
    }

    async function take(r) {
      state = r.game || state;
      view = JSON.parse(JSON.stringify(r.body));
    }

    // The branch: the rules' game at the position, the person on the side to move there.
    async function start() {
      const branch = ++live;
      from = page.position();
      page.takeBoard(leave, draw);
      box.hidden = false;
      startButton.disabled = true;
      why.textContent = seekerBox.textContent = '';
      picked = -1;
      try {
        const id = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                              (b) => b.toString(16).padStart(2, '0')).join('');
        const made = await rulesCall({ op: 'create', bot, colour: 'white', id,
                                       random: 1, created: Math.floor(Date.now() / 1000) });
        const game = { ...made.game, record: recordUpTo(record, page.game, from), units: [] };
        delete game.due;
        let r = await rulesCall({ op: 'view', game, thinking: false });
        if (r.body.phase === 'play' && !r.body.your_turn) {
          game.human = game.human === 'white' ? 'black' : 'white';
          r = await rulesCall({ op: 'view', game, thinking: false });
        }
        if (branch !== live) return;
        state = game;
        await take(r);
        if (view.phase !== 'play' || !view.your_turn)
          why.textContent = view.phase === 'over' ? 'The game is over here: ' + view.end.text
                                                 : 'No turn to play here.';
      } catch (e) {
        why.textContent = e.message;
      }
      draw();
    }

    async function act(op, fields) {
      if (busy) return;
      busy = true;
      try {
        await take(await rulesCall({ op, ...fields, game: state }));
        why.textContent = '';
      } catch (e) {
        why.textContent = e.message;
      } finally {
        busy = false;
      }
      draw();
      if (op === 'finish' && view.phase === 'play' && !view.your_turn) answer();
    }

    // seeker's reply to the branch, then its view of the position reached.
    async function answer() {
      const branch = live;
      busy = true;
      seekerBox.textContent = 'seeker is thinking...';
      try {
        const ask = await rulesCall({ op: 'bot_request', game: state });
        const { reply } = await runSeeker(ask.body);
        if (branch !== live) return;
        await take(await rulesCall({ op: 'bot_answer', game: state, reply,
                                     asked: ask.body.asked }));
        const turns = view.history ? view.history.turns : [];
        const last = turns[turns.length - 1];
        B.clear(seekerBox);
        node('div', { id: 'explore-reply' }, seekerBox,
             'seeker answered ' + (last ? last.label + ' ' + last.text : ''));
        if (view.phase === 'play' && view.your_turn) {
          const hintAsk = await rulesCall({ op: 'hint_request', game: state });
          const h = await runSeeker(hintAsk.body);
          if (branch !== live) return;
          const hint = await rulesCall({ op: 'hint_answer', game: state, reply: h.reply,
                                         files: h.files });
          node('div', { id: 'explore-score' }, seekerBox, hint.body.text);
        } else if (view.phase === 'over') {
          node('div', { id: 'explore-score' }, seekerBox, view.end.text);
        }
      } catch (e) {
        if (branch !== live) return;
        seekerBox.textContent = e.message;
      } finally {
        if (branch === live) busy = false;
      }
      if (branch === live) draw();
    }

    function leave() {
      live++;
      state = view = null;
      busy = false;
      picked = dragFrom = cursor = -1;
      box.hidden = true;
      chooser.hidden = true;
      startButton.disabled = false;
      drawing.clearView();
      page.giveBoard();
    }

    function choose(f, t) {
      const units = targetsFrom(f).get(t);
      if (!units) return false;
      picked = -1;
      why.textContent = '';
      if (units.length === 1) {
        act('unit', { unit: units[0].text });
        return true;
      }
      B.clear(chooser);
      units.forEach((u, i) => {
        const b = node('button', { type: 'button', class: 'choice' }, chooser, (i + 1) + ': ' + u.says);
        b.dataset.unit = u.text;
        b.addEventListener('click', () => { chooser.hidden = true; act('unit', { unit: u.text }); });
      });
      node('button', { type: 'button' }, chooser, 'Cancel').addEventListener('click', () => {
        chooser.hidden = true;
        draw();
      });
      chooser.hidden = false;
      draw();
      return true;
    }

    function tap(sq) {
      if (!state || sq < 0 || !chooser.hidden || !playing()) return;
      if (picked >= 0 && choose(picked, sq)) return;
      if (targetsFrom(sq).size) {
        picked = picked === sq ? -1 : sq;
        why.textContent = '';
      } else if (mine(board()[sq])) {
        sayRefused(sq, -1);
        picked = -1;
      } else if (picked >= 0) {
        sayRefused(picked, sq);
      }
      dragFrom = picked;
      draw();
    }

    svg.addEventListener('pointerdown', (e) => {
      if (!state || (e.button !== undefined && e.button !== 0)) return;
      e.preventDefault();
      cursor = -1;
      tap(drawing.squareAt(e));
    });
    svg.addEventListener('pointerup', (e) => {
      const f = dragFrom, t = drawing.squareAt(e);
      dragFrom = -1;
      if (!state || f < 0 || t < 0 || t === f || !playing()) return;
      if (!choose(f, t)) {
        sayRefused(f, t);
        draw();
      }
    });
    // The play page's keys: arrows move the keyboard's square, Enter or space taps it, Escape
    // drops the piece picked, a digit picks a choice, U undoes a step, Shift+Enter finishes, F
    // turns the board round.
    document.addEventListener('keydown', (e) => {
      if (!state || e.altKey || e.ctrlKey || e.metaKey) return;
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const onButton = e.target.closest && e.target.closest('button');
      if (e.key in moves) {
        e.preventDefault();
        if (cursor < 0) cursor = picked >= 0 ? picked : view.human === 'white' ? 52 : 12;
        const flip = drawing.flipped ? -1 : 1;
        const [dc, dr] = moves[e.key];
        const c = Math.min(7, Math.max(0, (cursor % 8) + dc * flip));
        const r = Math.min(7, Math.max(0, (cursor >> 3) + dr * flip));
        cursor = r * 8 + c;
        draw();
      } else if (e.key === 'Enter' && e.shiftKey) {
        if (!finish.disabled) act('finish');
      } else if ((e.key === 'Enter' || e.key === ' ') && cursor >= 0 && !onButton) {
        e.preventDefault();
        tap(cursor);
      } else if (e.key === 'Escape') {
        picked = -1;
        why.textContent = '';
        chooser.hidden = true;
        draw();
      } else if (!chooser.hidden && /^[1-9]$/.test(e.key)) {
        const b = chooser.querySelectorAll('.choice')[Number(e.key) - 1];
        if (b) b.click();
      } else if ((e.key === 'u' || e.key === 'U') && !undo.disabled) {
        act('undo');
      } else if (e.key === 'f' || e.key === 'F') {
        drawing.flip();
        draw();
      }
    });
    startButton.addEventListener('click', start);
    undo.addEventListener('click', () => act('undo'));
    finish.addEventListener('click', () => act('finish'));
    back.addEventListener('click', leave);
  }

  root.ReplayExplore = { attach };
})(window);
