// The static site's replay page: the replay page the rules make (the same as playserver's and
// record2html's) of a game kept in this browser (replay.html#ID), or of a record file the person
// opens here. The page made takes this one's place, with the site's tools on it (replay_tools.js:
// the analysis made in this browser, and exploring from a position), given the record it shows.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);

  function show(body) {
    document.open();
    document.write(body.html);
    document.close();
  }

  async function make(what, record) {
    $('replay-wait').hidden = false;
    $('replay-error').textContent = '';
    try {
      const body = await what();
      window.ReplayHost = ReplayTools.host(await record());
      show(body);
    } catch (e) {
      $('replay-wait').hidden = true;
      $('replay-error').textContent = e.message.charAt(0).toUpperCase() + e.message.slice(1) + '.';
    }
  }

  $('record-file').addEventListener('change', async () => {
    const file = $('record-file').files[0];
    if (!file) return;
    const text = await file.text();
    make(() => LocalBackend.replayRecord(text, file.name), async () => text);
  });

  const m = /^#([0-9a-f]{32})$/.exec(location.hash);
  if (m) make(() => LocalBackend.replayGame(m[1]), async () => (await LocalBackend.record(m[1])).text);
})();
