// The hint on the play page: asks the server (backend.js) what seeker would play at the start of the person's
// turn, shows its move, line and score as the server words them, and on request draws its steps
// on the board without playing them. A hint belongs to the position it was asked at: once the
// board or the turn changes it is gone.
(function (root) {
  'use strict';
  const $ = (id) => document.getElementById(id);
  let game = () => null, redraw = () => {}, canAsk = () => false;
  let hint = null;     // the server's hint, with the position it belongs to as `key`
  let error = null;    // { key, text }: why there is no hint
  let asking = null;   // the position a hint is being asked for

  const keyOf = (g) => (g && g.turn ? g.id + ' ' + g.due + ' ' + g.turn.board : null);

  async function ask() {
    const g = game();
    const key = keyOf(g);
    if (!key || asking || !canAsk()) return;
    asking = key;
    hint = error = null;
    redraw();
    try {
      hint = { ...(await window.Backend.hint(g.id)), key };
    } catch (e) {
      error = { key, text: String(e.message || e) };
    } finally {
      asking = null;
      redraw();
    }
  }

  // Called at every drawing of the board, after the pieces: the panel, and the hint's steps.
  function draw(drawing) {
    const g = game();
    const key = keyOf(g);
    if (hint && hint.key !== key) hint = null;
    if (error && error.key !== key) error = null;
    const button = $('hint');
    button.hidden = !g || g.phase !== 'play';
    button.disabled = !canAsk() || asking !== null;
    // Asking for this position: no position (a setup) is never asked for.
    const waiting = asking !== null && asking === key;
    $('hint-box').hidden = !(hint || error || waiting);
    $('hint-wait').hidden = !waiting;
    const text = $('hint-text');
    text.textContent = hint ? hint.text : error ? error.text : '';
    text.classList.toggle('error', !!error);
    $('hint-line-row').hidden = !(hint && hint.line);
    $('hint-line').textContent = hint && hint.line ? hint.line : '';
    $('hint-note').textContent = hint ? hint.note : '';
    $('hint-show-row').hidden = !(hint && hint.steps.length);
    // Drawn on the board of the game as it stands, not on a past position looked at.
    if (hint && hint.steps.length && $('hint-show').checked && canAsk()) {
      // The hint's steps in place of the last turn's: where its pieces leave from, and arrows.
      for (const id of ['marks', 'ghosts', 'arrows']) BoardDrawing.clear(drawing.layer[id]);
      const side = g.human === 'white' ? 0 : 1;
      drawing.drawTurn({ side, steps: hint.steps }, hint.steps.length, hint.steps.length);
    }
  }

  // opts: game() the game as last described, redraw() draws the page again, playing() whether
  // the person may act on the board now.
  function attach(opts) {
    game = opts.game;
    redraw = opts.redraw;
    canAsk = opts.playing;
    $('hint').addEventListener('click', ask);
    $('hint-show').addEventListener('change', () => redraw());
  }

  root.HintPanel = { attach, draw };
})(window);
