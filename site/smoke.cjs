// A quick run of the built site rules under node: node wasm/smoke.cjs BUILD/site
// The module is built for pages and workers, so node is dressed as a worker for it; the module's
// bytes are handed over, not fetched. Prints the bots and a new game's first lines; exits 1 when
// an answer is not what the page expects.
const fs = require('fs');
const path = require('path');

const dir = path.resolve(process.argv[2] || 'build/platform-wasm/site');
globalThis.self = globalThis;
globalThis.importScripts = () => {};
globalThis.location = { href: 'file://' + dir + '/rules.js' };
const createRules = require(path.join(dir, 'rules.js'));

createRules({ wasmBinary: fs.readFileSync(path.join(dir, 'rules.wasm')) }).then((m) => {
  const call = m.cwrap('rules_call', 'string', ['string']);
  const ask = (req) => JSON.parse(call(JSON.stringify(req)));
  const fail = (what) => {
    console.error('site rules smoke: ' + what);
    process.exit(1);
  };
  const bots = ask({ op: 'bots' });
  if (bots.status !== 200) fail('bots: ' + JSON.stringify(bots));
  console.log('bots: ' + bots.body.bots.map((b) => b.id).join(' '));
  const created = ask({ op: 'create', bot: 'roller', colour: 'white',
                        id: '0123456789abcdef0123456789abcdef', created: 1, random: 7 });
  if (created.status !== 201 || !created.game) fail('create: ' + JSON.stringify(created));
  const setup = ask({ op: 'setup', game: created.game, setup: created.body.default_setup });
  if (setup.status !== 200 || setup.body.thinking !== true) fail('setup: ' + JSON.stringify(setup));
  const q = ask({ op: 'bot_request', game: setup.game });
  if (q.status !== 200) fail('bot_request: ' + JSON.stringify(q));
  console.log('bot request: ' + q.body.program + ' ' + q.body.argv.join(' '));
  const refused = ask({ op: 'unit', game: setup.game, unit: 'Ra2n' });
  if (refused.status !== 409 || refused.body.error !== 'it is not your turn')
    fail('refusal: ' + JSON.stringify(refused));
  console.log('refusal: ' + refused.status + ' ' + refused.body.error);
  // Errors are answers, and the module goes on answering after them.
  const unreadable = ask({ op: 'view', game: { id: 5 } });
  if (unreadable.status !== 400) fail('unreadable game: ' + JSON.stringify(unreadable));
  console.log('unreadable game: ' + unreadable.status + ' ' + unreadable.body.error);
  const missing = ask({ op: 'unit', game: setup.game });
  if (missing.status !== 400) fail('missing field: ' + JSON.stringify(missing));
  if (ask({ op: 'bots' }).status !== 200) fail('bots after the errors');
  console.log('ok');
});
