// The replay page's tools (window.ReplayHost, which replay.js attaches): the analysis of the game
// made on request, with what is known shown as it comes, and a board to explore other units from
// any position (explore.js). Where the rules and seeker are is the host's: the static site asks
// the rules compiled to WebAssembly (rules.js's `rules_call`, as local.js does) and runs seeker in
// a worker of its own (bot_worker.js), one request at a time; playserver asks its API, which runs
// seeker natively. Either way the page answers the person while seeker thinks, and nothing here
// knows the rules: the questions to seeker, the analysis, the units offered and refused, their
// words and the answers all come from the rules; the branch explored lives in this page only,
// never in the game kept.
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
  // record: the game's record text, as the replay page was made from it; `analyse`, how the
  // analysis is made (siteAnalysis by default), and `resume`, how one under way is followed;
  // `explore`, how a branch is made (the site's by default; none when null).
  function host(record, { analyse: run = siteAnalysis(record), resume = null,
                          explore = () => root.ReplayExplore.siteBranch(
                            { rulesCall, runSeeker, bot: EXPLORE_BOT }) } = {}) {
    return {
      attach(page) {
        const node = root.SidePanel.node;  // the replay page's, there once the page is made
        const box = node('section', { id: 'replay-tools' }, page.tools);
        const analyseRow = node('div', { class: 'tool' }, box);
        const analyse = node('button', { type: 'button', id: 'analyse' }, analyseRow,
                             page.analysis() ? 'Analyse again' : 'Analyse');
        const progress = node('span', { id: 'analyse-progress', 'aria-live': 'polite' },
                              analyseRow);
        analyse.addEventListener('click', () => runAnalysis(page, run, analyse, progress));
        // An analysis already under way (the page opened again meanwhile) is followed.
        if (resume) {
          resume().then((going) => going && runAnalysis(page, going, analyse, progress),
                        () => {});
        }
        if (!explore) return;
        const exploreRow = node('div', { class: 'tool' }, box);
        const start = node('button', { type: 'button', id: 'explore' }, exploreRow,
                           'Explore from here');
        root.ReplayExplore.attach(page, record, exploreRow, start, explore);
      },
    };
  }

  // The site's analysis at the rules' own depth and seed, one position after another in the
  // worker; what is known so far is shown as it comes (the rules describe the positions not
  // answered yet as unknown). Resolves with the count of positions.
  function siteAnalysis(record) {
    return async ({ progress, show }) => {
      const answers = [];
      let total = 1, depth, seed;
      for (let i = 0; i < total; i++) {
        const ask = await rulesCall(analysisRequest('analysis_question', { record, index: i }));
        ({ positions: total, depth, seed } = ask.body);
        progress(i, total);
        const { reply, files } = await runSeeker(ask.body);
        answers.push({ reply, occ_log: files['occ.log'] || '' });
        const r = await rulesCall(analysisRequest('analysis_describe',
                                                  { record, depth, seed, answers }));
        show(r.body.analysis || r.body);
      }
      return total;
    };
  }

  // playserver's analysis of its game: started through its API (seeker runs on the server), then
  // read back every half second, what is known so far shown as it comes. `resume` follows one
  // already under way instead (null when there is none).
  function serverAnalysis(gameId) {
    const path = '/api/games/' + gameId + '/analysis';
    const ask = async (method) => {
      const r = await fetch(path, method === 'POST'
        ? { method, headers: { 'Content-Type': 'application/json' }, body: '{}' } : {});
      const body = await r.json().catch(() => ({}));
      if (!r.ok) throw new Error(body.error || 'the server answered ' + r.status);
      return body;
    };
    const follow = (first) => async ({ progress, show }) => {
      for (let s = await first();; s = await ask('GET')) {
        progress(s.done, s.total);
        if (s.analysis) show(s.analysis);
        if (s.state === 'done') return s.total;
        if (s.state !== 'running') throw new Error(s.error || 'the analysis ended unfinished');
        await new Promise((r) => setTimeout(r, 500));
      }
    };
    return {
      analyse: follow(() => ask('POST')),
      resume: async () => ((await ask('GET')).state === 'running' ? follow(() => ask('GET'))
                                                                  : null),
    };
  }

  // An analysis made by `analyse`, the button and the progress in step with it.
  async function runAnalysis(page, analyse, button, progress) {
    if (button.disabled) return;
    button.disabled = true;
    progress.className = '';
    const started = performance.now();
    try {
      const total = await analyse({
        progress(done, all) {
          progress.textContent = ' seeker at position ' + Math.min(done + 1, all) + ' of ' + all +
                                 '...';
          progress.dataset.done = String(done);
        },
        show(a) {
          root.ReplayTools.last = a;
          page.setAnalysis(a);
        },
      });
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

  root.ReplayTools = { host, siteAnalysis, serverAnalysis, last: null };
})(window);
