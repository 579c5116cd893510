// The side panel, one for the play page and the replay page: the players and whose move it is,
// the outcome, the pieces left and lost with the kinds of pieces strongest first, and the list of
// turns. It shows what the page gives it (names, texts, boards as 64 letters, the kinds of pieces
// in the order the program lists them) and decides no rule.
(function (root) {
  'use strict';
  const B = root.BoardDrawing;

  // An element of `tag` with the attributes `attrs` and, when given, the text `text`, appended to
  // `parent` when given: the one helper that makes the pages' elements (the side panel, the
  // tournament's page, the site's replay tools), as SidePanel.node.
  function node(tag, attrs, parent, text) {
    const e = document.createElement(tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // Builds the panel into the element `aside`; what the page's markup put there goes below the
  // players' names (the bot's clock, the commands that played). pieces: the kinds of pieces,
  // strongest first, each {letter, name} (white's letter). onPick(key), when given, makes each
  // turn of the list a button that calls it with the turn's key.
  function create(aside, pieces, onPick) {
    const own = [...aside.childNodes];
    B.clear(aside);
    const players = node('section', { id: 'players' }, aside);
    const names = [];
    for (const side of ['w', 'b']) {
      const row = node('div', { class: 'player', id: 'player-' + side }, players);
      node('span', { class: 'swatch ' + side }, row);
      node('span', { class: 'who' }, row, side === 'w' ? 'White' : 'Black');
      names.push(node('b', { id: (side === 'w' ? 'white' : 'black') + '-name' }, row));
    }
    const extra = node('div', { class: 'extra' }, players);
    extra.append(...own);

    const outcome = node('section', { id: 'outcome', hidden: '' }, aside);
    const resultRow = node('div', {}, outcome);
    node('span', { class: 'label' }, resultRow, 'Result');
    resultRow.append(' ');
    const result = node('b', { id: 'result' }, resultRow);
    const reasonRow = node('div', {}, outcome);
    node('span', { class: 'label' }, reasonRow, 'Reason');
    reasonRow.append(' ');
    const reason = node('span', { id: 'reason' }, reasonRow);

    const box = node('section', { id: 'material-box' }, aside);
    node('h2', {}, box, 'Pieces');
    const legend = node('div', { class: 'legend', id: 'legend',
                                 title: 'the kinds of pieces, strongest first' }, box);
    pieces.forEach((p, i) => {
      if (i) node('span', { class: 'stronger' }, legend, '>');
      const kind = node('span', { class: 'kind' }, legend);
      node('span', { class: 'chip w' }, kind, p.letter);
      node('span', { class: 'name' }, kind, p.name);
    });
    box.appendChild(B.lettersToggle());  // pictures of the animals, or letters
    const material = [node('div', { class: 'side-material', id: 'material-w' }, box),
                      node('div', { class: 'side-material', id: 'material-b' }, box)];

    const turnsBox = node('section', { id: 'turns-box' }, aside);
    node('h2', {}, turnsBox, 'Turns');
    const list = node('ol', { id: 'turns' }, turnsBox);

    // Pieces on the board and, dimmed, those lost since `start`, strongest first, for each side.
    function drawMaterial(board, start) {
      for (let side = 0; side < 2; side++) {
        const into = material[side];
        B.clear(into);
        if (!board || !start) continue;
        let total = 0;
        for (const p of pieces) {
          const letter = side === 0 ? p.letter : p.letter.toLowerCase();
          const count = (s) => s.split(letter).length - 1;
          const now = count(board), lost = Math.max(count(start) - now, 0);
          total += now;
          for (let i = 0; i < now + lost; i++)
            node('span', { class: 'chip ' + 'wb'[side] + (i >= now ? ' lost' : ''),
                           title: p.name + (i >= now ? ', lost' : ', on the board') }, into, letter);
        }
        node('span', { class: 'count' }, into, total + (total === 1 ? ' piece' : ' pieces'));
      }
    }

    // The list of turns: entries {key, label, text}; the one whose key is `current` marked and
    // scrolled into view.
    function setTurns(entries, current) {
      B.clear(list);
      for (const e of entries) {
        const li = node('li', { 'data-turn': String(e.key) }, list);
        const holder = onPick ? node('button', { type: 'button' }, li) : li;
        node('span', { class: 'label' }, holder, e.label);
        node('span', { class: 'text' }, holder, e.text);
        if (onPick) holder.addEventListener('click', () => onPick(e.key));
      }
      setCurrent(current);
    }

    function setCurrent(key) {
      for (const li of list.children) {
        const on = li.dataset.turn === String(key);
        li.classList.toggle('current', on);
        if (on) {
          li.setAttribute('aria-current', 'step');
          const top = li.offsetTop - list.offsetTop;
          if (top < list.scrollTop || top + li.offsetHeight > list.scrollTop + list.clientHeight)
            list.scrollTop = top - list.clientHeight / 2;
        } else {
          li.removeAttribute('aria-current');
        }
      }
    }

    return {
      extra,
      setNames(white, black) {
        names[0].textContent = white;
        names[1].textContent = black;
      },
      // side 0 or 1 to move, -1 for nobody.
      setToMove(side) {
        players.querySelector('#player-w').classList.toggle('to-move', side === 0);
        players.querySelector('#player-b').classList.toggle('to-move', side === 1);
      },
      // The outcome shown, or hidden when result is null.
      setOutcome(resultText, reasonText) {
        outcome.hidden = resultText === null;
        result.textContent = resultText || '';
        reason.textContent = reasonText || '';
      },
      drawMaterial,
      setTurns,
      setCurrent,
    };
  }

  root.SidePanel = { create, node };
})(window);
