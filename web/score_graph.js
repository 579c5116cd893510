// The graph of a game's analysis: white's chance (or seeker's score, when the analysis gives no
// curve) at the start of every turn, white's side up, the marked turns as dots of their kind, and
// the position shown. Clicking the graph picks the position nearest the click. It draws what it
// is given and judges nothing.
(function (root) {
  'use strict';
  const NS = 'http://www.w3.org/2000/svg';
  const W = 600, H = 150, PAD = 8;

  function el(tag, attrs, parent) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }

  // svg: an empty <svg>; onPick(index) is called with the page's position index of a click.
  function create(svg, onPick) {
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.setAttribute('preserveAspectRatio', 'none');
    // {index, y (0 bottom .. 1 top), mark (a class, '' for none), kind, title}
    let points = [];
    let span = 1;     // positions from the first index to the last

    const x = (i) => PAD + (W - 2 * PAD) * (span ? (i - points[0].index) / span : 0.5);
    const y = (v) => PAD + (H - 2 * PAD) * (1 - v);

    // points: the positions in order of their index.
    function draw(list, current) {
      points = list;
      while (svg.firstChild) svg.removeChild(svg.firstChild);
      if (!points.length) return;
      span = points[points.length - 1].index - points[0].index;
      el('rect', { x: 0, y: 0, width: W, height: H, class: 'graph-back' }, svg);
      el('line', { x1: PAD, x2: W - PAD, y1: y(0.5), y2: y(0.5), class: 'graph-even' }, svg);
      const path = points.map((p, i) => (i ? 'L' : 'M') + x(p.index) + ',' + y(p.y)).join(' ');
      el('path', { d: path + ' L' + x(points[points.length - 1].index) + ',' + y(0) + ' L' +
                      x(points[0].index) + ',' + y(0) + ' Z', class: 'graph-white' }, svg);
      el('path', { d: path, class: 'graph-line' }, svg);
      if (current !== undefined && current !== null)
        el('line', { x1: x(current), x2: x(current), y1: 0, y2: H, class: 'graph-now',
                     id: 'graph-now', 'data-index': String(current) }, svg);
      for (const p of points) {
        if (!p.mark) continue;
        const dot = el('circle', { cx: x(p.index), cy: y(p.y), r: 5, class: 'graph-mark ' + p.mark,
                                   'data-index': String(p.index), 'data-kind': p.kind }, svg);
        el('title', {}, dot).textContent = p.title;
      }
    }

    svg.addEventListener('click', (e) => {
      if (!points.length) return;
      const box = svg.getBoundingClientRect();
      const at = ((e.clientX - box.left) / box.width) * W;
      let best = points[0];
      for (const p of points) if (Math.abs(x(p.index) - at) < Math.abs(x(best.index) - at)) best = p;
      onPick(best.index);
    });

    return { draw };
  }

  root.ScoreGraph = { create };
})(window);
