// The guide in pictures: each example's board drawn by board.js from the data the program made
// (web/guide_data.js: the position, the turn's steps, captures and boards as the rules replay
// its record), with its words. A button plays the turn and takes it back; nothing is decided here.
(function () {
  'use strict';
  const G = window.GUIDE;
  const $ = (id) => document.getElementById(id);
  const node = (tag, attrs, parent, text) => {
    const e = document.createElement(tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  };

  $('guide-intro').textContent = G.intro;
  for (const ex of G.examples) {
    const section = node('section', { class: 'example', id: 'example-' + ex.id }, $('examples'));
    node('h2', {}, section, ex.title);
    node('p', { class: 'before' }, section, ex.text);
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 856 856');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', ex.title);
    svg.setAttribute('class', 'guide-board');
    section.appendChild(svg);
    const button = node('button', { type: 'button', class: 'play' }, section);
    const after = node('p', { class: 'after', 'aria-live': 'polite' }, section);
    const drawing = BoardDrawing.create(svg, ex.game.traps);
    drawing.drawSquares();
    const turn = ex.game.turns[0], n = turn.steps.length;
    let played = false;
    const draw = () => {
      drawing.clearView();
      if (played) {
        // The turn played: where the pieces left from, the arrows, the captures fading.
        drawing.drawTurn(turn, n, 0);
        drawing.drawPieces(turn.board);
      } else {
        // The turn to come, as arrows over the position it is played from.
        drawing.drawTurn(turn, n, n);
        drawing.drawPieces(ex.game.start, (sq) => (ex.frozen.includes(sq) ? ' frozen' : ''));
      }
      button.textContent = played ? 'Back' : 'Play the turn (' + turn.text + ')';
      after.textContent = played ? ex.after : '';
      section.classList.toggle('played', played);
    };
    button.addEventListener('click', () => {
      played = !played;
      draw();
    });
    draw();
  }
  document.body.appendChild(BoardDrawing.lettersToggle());
})();
