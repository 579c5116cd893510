// The bots' worker: runs seeker or roller, compiled to WebAssembly, as the harness runs a bot
// process, one request at a time, in a fresh instance of the program each time.
//
//   in:  {id, program: "seeker" | "roller", argv: [strings], files: {name: text, ...}}
//   out: {id, status, stdout, stderr, files: {name: text, ...}, seconds}
//        or {id, error} when the program cannot be loaded
//
// argv excludes the program's name. The program's working folder holds only `files` when it
// starts; every file in it when the program ends is returned (the logs among them). `seconds` is
// the run's wall time, from a fresh instance to the program's end: the first request's fetch and
// compilation of the module are not part of it. Each program's module is fetched and compiled
// once, beside this script (the site may be served under any path); each request instantiates
// it anew, with fresh memory and globals. A program that traps (a crash, memory exhausted)
// answers status 134, as a process killed by abort, and the trap's message in `crash`.
'use strict';

const FACTORIES = { seeker: 'createSeeker', roller: 'createRoller' };
const WORK = '/work';
const compiled = {};  // program name -> Promise of its WebAssembly.Module

function load(program) {
  if (!compiled[program]) {
    compiled[program] = (async () => {
      importScripts(program + '.js');
      const url = new URL(program + '.wasm', self.location.href);
      const response = await fetch(url);
      if (!response.ok) throw new Error(`${url.pathname}: ${response.status} ${response.statusText}`);
      return WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(response)
        : WebAssembly.compile(await response.arrayBuffer());
    })();
    // A failed load is tried again by the next request.
    compiled[program].catch(() => delete compiled[program]);
  }
  return compiled[program];
}

// Bytes written to a stream, as text once the program has ended.
function sink() {
  const chunks = [];
  let bytes = new Uint8Array(4096);
  let n = 0;
  return {
    put(b) {
      if (b === null || b === undefined) return;
      if (n === bytes.length) {
        chunks.push(bytes);
        bytes = new Uint8Array(bytes.length * 2);
        n = 0;
      }
      bytes[n++] = b;
    },
    text() {
      const decoder = new TextDecoder();
      let s = '';
      for (const c of chunks) s += decoder.decode(c, { stream: true });
      return s + decoder.decode(bytes.subarray(0, n));
    },
  };
}

async function run({ program, argv, files }) {
  const module = await load(program);
  const started = performance.now();
  const out = sink();
  const err = sink();
  const instance = await self[FACTORIES[program]]({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((i) => receive(i, module));
      return {};
    },
    stdin: () => null,
    stdout: (b) => out.put(b),
    stderr: (b) => err.put(b),
    thisProgram: program,
  });
  const FS = instance.FS;
  FS.mkdir(WORK);
  FS.chdir(WORK);
  for (const [name, text] of Object.entries(files || {})) FS.writeFile(name, text);

  let status;
  let crash;
  try {
    status = instance.callMain((argv || []).map(String));
  } catch (e) {
    status = 134;
    crash = String(e && e.message ? e.message : e);
  }
  const left = {};
  for (const name of FS.readdir(WORK)) {
    const path = WORK + '/' + name;
    if (FS.isFile(FS.stat(path).mode)) left[name] = FS.readFile(path, { encoding: 'utf8' });
  }
  const answer = { status, stdout: out.text(), stderr: err.text(), files: left,
                   seconds: (performance.now() - started) / 1000 };
  if (crash !== undefined) answer.crash = crash;
  return answer;
}

self.onmessage = async (event) => {
  const request = event.data || {};
  const { id } = request;
  if (!Object.hasOwn(FACTORIES, request.program)) {
    self.postMessage({ id, error: `no program ${request.program}: seeker or roller` });
    return;
  }
  let answer;
  try {
    answer = await run(request);
  } catch (e) {
    self.postMessage({ id, error: `${request.program}: ${e && e.message ? e.message : e}` });
    return;
  }
  self.postMessage({ id, ...answer });
};
