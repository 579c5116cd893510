// Exploring from a position of the replay: the person plays other units on the replay's board
// with the play page's gestures and keys (unit_input.js) and sees the rules' refusals in their
// words; once the turn is finished, seeker answers and the page shows its reply, then its view of
// the position reached (its move and score, the hint's words). The branch lives in this page only,
// never in the game kept: "Back to the game" drops it. Where the rules and seeker are is the
// branch's backend: on the static site a game of the rules' own in WebAssembly, made from the
// record up to the position (the person on the side to move there, seeker as the other) and
// seeker in the worker (siteBranch); on playserver its API, which replays the game up to the
// position and the branch the page sends, and asks seeker natively (serverBranch).
(function (root) {
  'use strict';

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

  // The static site's branch: a game of the rules' own, seeker in the worker. Each call resolves
  // with the branch's view, as the rules give it.
  function siteBranch({ rulesCall, runSeeker, bot }) {
    let state = null;
    return {
      async start(record, game, from) {
        const id = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                              (b) => b.toString(16).padStart(2, '0')).join('');
        const made = await rulesCall({ op: 'create', bot, colour: 'white', id,
                                       random: 1, created: Math.floor(Date.now() / 1000) });
        const g = { ...made.game, record: recordUpTo(record, game, from), units: [] };
        delete g.due;
        let r = await rulesCall({ op: 'view', game: g, thinking: false });
        if (r.body.phase === 'play' && !r.body.your_turn) {
          g.human = g.human === 'white' ? 'black' : 'white';
          r = await rulesCall({ op: 'view', game: g, thinking: false });
        }
        state = g;
        return r.body;
      },
      async act(op, fields) {
        const r = await rulesCall({ op, ...fields, game: state });
        state = r.game || state;
        return r.body;
      },
      // seeker's reply ({view}), then its view of the position reached ({hint}) by `judged`.
      async reply(still) {
        const ask = await rulesCall({ op: 'bot_request', game: state });
        const { reply } = await runSeeker(ask.body);
        if (!still()) return null;
        const r = await rulesCall({ op: 'bot_answer', game: state, reply, asked: ask.body.asked });
        state = r.game || state;
        return r.body;
      },
      async judge() {
        const hintAsk = await rulesCall({ op: 'hint_request', game: state });
        const h = await runSeeker(hintAsk.body);
        return (await rulesCall({ op: 'hint_answer', game: state, reply: h.reply,
                                  files: h.files })).body;
      },
    };
  }

  // playserver's branch: its API replays the game up to the position and the branch the page
  // holds ({at, lines, units}), applies the action and answers with the branch; seeker's reply
  // and its view of the position reached come in one answer.
  function serverBranch(gameId) {
    const path = '/api/games/' + gameId + '/branch';
    let branch = null, judged = null;
    const send = async (fields) => {
      const r = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                    body: JSON.stringify({ ...branch, ...fields }) });
      const body = await r.json().catch(() => ({}));
      if (!r.ok) throw new Error(body.error || 'the server answered ' + r.status);
      return body;
    };
    const take = (body) => {
      branch = { at: branch.at, lines: body.lines, units: body.units };
      return body.view;
    };
    return {
      async start(record, game, from) {
        branch = { at: from, lines: [], units: [] };
        return take(await send({ op: 'view' }));
      },
      async act(op, fields) { return take(await send({ op, ...fields })); },
      async reply(still) {
        const body = await send({ op: 'reply' });
        if (!still()) return null;
        judged = body.hint || null;
        return take(body);
      },
      async judge() {
        if (judged && judged.error) throw new Error(judged.error);
        return judged;
      },
    };
  }

  function attach(page, record, row, startButton, branchOf) {
    // The replay page's drawing and element helper, there once the page is made.
    const B = root.BoardDrawing, node = root.SidePanel.node;
    const box = node('div', { id: 'explore-box', hidden: '' }, row);
    const status = node('div', { id: 'explore-status', 'aria-live': 'polite' }, box);
    const why = node('div', { id: 'explore-why', class: 'error' }, box);
    const controls = node('div', { class: 'explore-controls' }, box);
    const undo = node('button', { type: 'button', id: 'explore-undo' }, controls, 'Undo step');
    const finish = node('button', { type: 'button', id: 'explore-finish' }, controls,
                        'Finish the turn');
    const back = node('button', { type: 'button', id: 'explore-back' }, controls,
                      'Back to the game');
    const seekerBox = node('div', { id: 'explore-seeker', 'aria-live': 'polite' }, box);
    const drawing = page.drawing;
    const svg = drawing.layer.squares.ownerSVGElement;
    // Right below the board, in view where the person picks: opening it scrolls nothing.
    const chooser = node('div', { id: 'explore-chooser', hidden: '' });
    svg.after(chooser);

    let state = null;   // the branch, made by branchOf(), while the person explores
    let view = null;    // its view, as the rules last gave it
    let from = 0;       // the replay's position it started at
    let busy = false;
    let live = 0;       // which branch is running: a seeker answer for an older one is dropped

    const playing = () => view && view.phase === 'play' && view.your_turn && !busy;
    const board = () => (view.turn ? view.turn.board : view.board);
    const input = UnitInputOf();

    function UnitInputOf() {
      return root.UnitInput.create({
        drawing, svg, chooser,
        active: () => !!state,
        turn: () => (playing() ? view.turn : null),
        white: () => view.human === 'white',
        board,
        play: (unit) => act('unit', { unit }),
        say: (text) => { why.textContent = text; },
        redraw: () => draw(),
      });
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
      drawing.drawPieces(board(), (sq) => (sq === input.picked() ? ' picked' : ''));
      input.drawMarks();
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

    function take(v) {
      view = v;
      input.settle();
    }

    // The branch at the position, the person on the side to move there.
    async function start() {
      const branch = ++live;
      from = page.position();
      page.takeBoard(leave, draw);
      box.hidden = false;
      startButton.disabled = true;
      why.textContent = seekerBox.textContent = '';
      input.reset();
      try {
        const made = branchOf();
        const v = await made.start(record, page.game, from);
        if (branch !== live) return;
        state = made;
        take(v);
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
        take(await state.act(op, fields));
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
        const v = await state.reply(() => branch === live);
        if (branch !== live || !v) return;
        take(v);
        const turns = view.history ? view.history.turns : [];
        const last = turns[turns.length - 1];
        B.clear(seekerBox);
        node('div', { id: 'explore-reply' }, seekerBox,
             'seeker answered ' + (last ? last.label + ' ' + last.text : ''));
        if (view.phase === 'play' && view.your_turn) {
          const hint = await state.judge();
          if (branch !== live) return;
          if (hint) node('div', { id: 'explore-score' }, seekerBox, hint.text);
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
      input.reset();
      box.hidden = true;
      startButton.disabled = false;
      drawing.clearView();
      page.giveBoard();
    }

    // The play page's keys: the board's (unit_input.js), U undoes a step, Shift+Enter finishes,
    // F turns the board round.
    document.addEventListener('keydown', (e) => {
      if (!state || e.altKey || e.ctrlKey || e.metaKey || input.boardKey(e) || input.key(e)) return;
      if (e.key === 'Enter' && e.shiftKey) {
        if (!finish.disabled) act('finish');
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

  root.ReplayExplore = { attach, siteBranch, serverBranch };
})(window);
