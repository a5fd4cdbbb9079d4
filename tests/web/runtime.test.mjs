// The page runtime (web/ostrel-bridge.js) driven by the real ostrel-sim: the
// runtime's messages go to the simulator's standard input and its output
// lines come back through Ostrel.__receive, as the desktop host carries them.
// Usage: node runtime.test.mjs OSTREL_SIM SOURCE_DIR
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import vm from 'node:vm';

const [simBinary, sourceDir] = process.argv.slice(2);

function startPage() {
  const sim = spawn(simBinary, ['--app', `${sourceDir}/examples/demo`, '--clock', 'virtual'], {
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const target = new EventTarget();
  const page = {
    console,
    Event,
    Promise,
    Proxy,
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
    dispatchEvent: target.dispatchEvent.bind(target),
  };
  page.window = page;
  page.document = new EventTarget();
  vm.createContext(page);
  vm.runInContext(readFileSync(`${sourceDir}/web/ostrel-bridge.js`, 'utf8'), page);
  const send = (line) => sim.stdin.write(JSON.stringify(line) + '\n');
  page.Ostrel.__post = send;
  let ready;
  const started = new Promise((resolve) => (ready = resolve));
  createInterface({ input: sim.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.type === 'ready') ready();
    page.Ostrel.__receive(line);
  });
  return {
    page,
    started,
    device: (action, fields = {}) => send({ op: 'device', action, ...fields }),
    close: () => {
      send({ op: 'quit' });
      sim.stdin.end();
    },
  };
}

test('calls resolve and reject as promises, with Error objects', async (t) => {
  const { page, started, close } = startPage();
  t.after(close);
  await started;
  const P = page.Ostrel.Plugins;
  assert.equal(await P.Preferences.set({ key: 'theme', value: 'dark' }), undefined);
  assert.deepEqual({ ...(await P.Preferences.get({ key: 'theme' })) }, { value: 'dark' });

  const missing = await P.Preferences.get({}).catch((e) => e);
  assert.equal(Object.prototype.toString.call(missing), '[object Error]');
  assert.equal(missing.message, 'Must provide a key');

  const unimplemented = await P.App.exitApp().catch((e) => e);
  assert.equal(unimplemented.code, 'UNIMPLEMENTED');
  const unknown = await P.NoSuchPlugin.anything().catch((e) => e);
  assert.equal(unknown.code, 'UNIMPLEMENTED');
});

test('listeners hear events until their handle is removed', async (t) => {
  const { page, started, device, close } = startPage();
  t.after(close);
  await started;
  const P = page.Ostrel.Plugins;
  const heard = [];
  let next;
  const handle = P.App.addListener('appStateChange', (state) => {
    heard.push(state.isActive);
    if (next) next();
  });
  assert.equal(typeof handle.remove, 'function');
  const arrived = () => new Promise((resolve) => (next = resolve));
  let wait = arrived();
  device('resignActive');
  await wait;
  wait = arrived();
  device('becomeActive');
  await wait;
  assert.deepEqual(heard, [false, true]);

  await handle.remove();
  device('resignActive');
  // A call answered after the event would have come shows nothing more arrived.
  await P.App.getState();
  assert.deepEqual(heard, [false, true]);
});

test('window events are dispatched on window with their data', async (t) => {
  const { page, started, device, close } = startPage();
  t.after(close);
  await started;
  const tapped = new Promise((resolve) => page.addEventListener('statusTap', resolve));
  device('statusBarTap');
  const event = await tapped;
  assert.equal(event.type, 'statusTap');
});
