// The static site's tools on the replay page (window.ReplayHost, which replay.js attaches): the
// analysis of the game made in this browser, and a board to explore other units from any
// position. Both ask the rules compiled to WebAssembly (rules.js's `rules_call`, as local.js
// does) and run seeker in a worker of its own (bot_worker.js), one request at a time, so the page
// answers the person while seeker thinks. Nothing here knows the rules: the questions to seeker,
// the analysis, the units offered and refused, their words and the answers all come from the
// rules; the branch explored lives in this page only, never in the game kept.
(function (root) {
  'use strict';
  const EXPLORE_BOT = 'seeker-d6';  // the bot that answers a branch

  // ---- the rules and seeker ----
  let rules = null;
  const rulesCall = async (request) => {
    if (!rules) rules = root.createRules().then((m) => m.cwrap('rules_call', 'string', ['string']));
    const r = JSON.parse((await rules)(JSON.stringify(request)));
    if (r.status >= 400) {
      const err = new Error((r.body && r.body.error) || 'the rules answered ' + r.status);
      err.status = r.status;
      throw err;
    }
    return r;
  };

  let worker = null, nextId = 1;
  const waiting = new Map();
  // Runs what the rules asked ({program, argv, files}) in the worker: the reply as the rules read
  // it back ({status, stdout, stderr, timed_out, seconds}) and the files the program left.
  function runSeeker(ask) {
    if (!worker) {
      worker = new Worker('bot_worker.js');
      worker.onmessage = (e) => {
        const done = waiting.get(e.data.id);
        if (!done) return;
        waiting.delete(e.data.id);
        done(e.data);
      };
    }
    const id = nextId++;
    return new Promise((resolve) => {
      waiting.set(id, (m) => resolve(m.error !== undefined
        ? { reply: { status: -1, stdout: '', stderr: String(m.error), timed_out: false,
                     seconds: 0 }, files: {} }
        : { reply: { status: m.status, stdout: m.stdout, stderr: m.stderr, timed_out: false,
                     seconds: m.seconds }, files: m.files || {} }));
      worker.postMessage({ id, program: ask.program, argv: ask.argv, files: ask.files });
    });
  }

  // The analysis's two questions to the rules: what to ask seeker at a position, and the analysis
  // made of its answers. (The request kind is named both ways the rules may read it.)
  const analysisRequest = (kind, fields) => ({ op: kind, kind, ...fields });

  // ---- the page's tools ----
  // record: the game's record text, as the replay page was made from it.
  function host(record) {
    return {
      attach(page) {
        const node = root.SidePanel.node;  // the replay page's, there once the page is made
        const box = node('section', { id: 'replay-tools' }, page.tools);
        const analyseRow = node('div', { class: 'tool' }, box);
        const analyse = node('button', { type: 'button', id: 'analyse' }, analyseRow,
                             page.analysis() ? 'Analyse again' : 'Analyse');
        const progress = node('span', { id: 'analyse-progress', 'aria-live': 'polite' },
                              analyseRow);
        analyse.addEventListener('click', () => runAnalysis(page, record, analyse, progress));
        const exploreRow = node('div', { class: 'tool' }, box);
        const start = node('button', { type: 'button', id: 'explore' }, exploreRow,
                           'Explore from here');
        root.ReplayExplore.attach(page, record, exploreRow, start,
                                  { rulesCall, runSeeker, bot: EXPLORE_BOT });
      },
    };
  }

  // The analysis at the rules' own depth and seed, one position after another; what is known so
  // far is shown as it comes (the rules describe the positions not answered yet as unknown).
  async function runAnalysis(page, record, button, progress) {
    button.disabled = true;
    progress.className = '';
    const started = performance.now();
    const answers = [];
    try {
      let total = 1, depth, seed;
      for (let i = 0; i < total; i++) {
        const ask = await rulesCall(analysisRequest('analysis_question', { record, index: i }));
        ({ positions: total, depth, seed } = ask.body);
        progress.textContent = ' seeker at position ' + (i + 1) + ' of ' + total + '...';
        progress.dataset.done = String(i);
        const { reply, files } = await runSeeker(ask.body);
        answers.push({ reply, occ_log: files['occ.log'] || '' });
        const r = await rulesCall(analysisRequest('analysis_describe',
                                                  { record, depth, seed, answers }));
        root.ReplayTools.last = r.body.analysis || r.body;
        page.setAnalysis(root.ReplayTools.last);
      }
      const seconds = (performance.now() - started) / 1000;
      progress.dataset.done = String(total);
      progress.dataset.seconds = seconds.toFixed(1);
      progress.textContent = ' analysed: ' + total + ' positions in ' + seconds.toFixed(1) + ' s';
      button.textContent = 'Analyse again';
    } catch (e) {
      progress.className = 'error';
      progress.textContent = ' ' + e.message;
    } finally {
      button.disabled = false;
    }
  }

  root.ReplayTools = { host, last: null };
})(window);
