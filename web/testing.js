// A simulated device for an app's tests: `launchDevice({ app })` starts
// ostrel-sim for the app bundle and gives the page API (`device.Ostrel`)
// wired to it, as the page has it in a host, plus what the user and the
// operating system do (`act`), the virtual clock (`advance`) and snapshots
// (`inspect`). Every device has its own runtime, so tests may run several.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const runtimeSource = readFileSync(new URL('./ostrel-bridge.js', import.meta.url), 'utf8');

// The page's global object: events on window and document, and the runtime
// installed on it with this realm's built-ins (so answers are plain objects
// and rejections real Errors here).
function makePage(onScriptError) {
  const page = new EventTarget();
  page.window = page;
  page.document = new EventTarget();
  page.console = console;
  const evaluate = (js) => {
    try {
      return new Function('window', 'document', js)(page, page.document);
    } catch (error) {
      onScriptError(error, js);
    }
  };
  new Function('window', 'eval', runtimeSource)(page, evaluate);
  return page;
}

class DeviceError extends Error {}

export async function launchDevice(options = {}) {
  const { app, sim, dataDir, device: profile, args = [], env } = options;
  if (typeof app !== 'string' || app === '') throw new TypeError('launchDevice needs { app: the app bundle\'s folder }');
  const binary = sim || process.env.OSTREL_SIM || 'ostrel-sim';
  const argv = ['--app', app];
  if (dataDir) argv.push('--data-dir', dataDir);
  if (profile) argv.push('--device', profile);
  argv.push(...args);

  const child = spawn(binary, argv, { stdio: ['pipe', 'pipe', 'pipe'], env: env ? { ...process.env, ...env } : process.env });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => (stderr += text));

  const logs = [];
  const messages = [];
  const scriptErrors = [];
  const waiters = []; // what each command line ends with, in the order the lines were sent
  let readyFor;
  let exited = null;
  const page = makePage((error, js) => scriptErrors.push({ error, js }));

  const send = (line) => {
    if (exited) throw new DeviceError('the simulated device has ended' + (stderr ? ': ' + stderr.trim() : ''));
    child.stdin.write(JSON.stringify(line) + '\n');
  };
  page.Ostrel.__post = send;

  const command = (line, expect, map = (message) => message) =>
    new Promise((resolve, reject) => {
      waiters.push({ expect, resolve: (message) => resolve(map(message)), reject, error: null });
      try {
        for (const part of Array.isArray(line) ? line : [line]) send(part);
      } catch (error) {
        waiters.pop();
        reject(error);
      }
    });

  createInterface({ input: child.stdout }).on('line', (text) => {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    messages.push(message);
    switch (message.type) {
      case 'ready':
        if (readyFor) readyFor.resolve(message);
        return;
      case 'log':
        logs.push(message);
        return;
      case 'error': {
        // Refused lines: the command waiting at the head of the line owns it.
        const head = waiters[0];
        if (!head) return;
        if (head.expect === 'settled') head.error = head.error || message.message;
        else {
          waiters.shift();
          head.reject(new DeviceError(message.message));
        }
        return;
      }
      case 'settled':
      case 'inspect': {
        const head = waiters[0];
        if (!head || head.expect !== message.type) return;
        waiters.shift();
        if (head.error) head.reject(new DeviceError(head.error));
        else head.resolve(message);
        return;
      }
      default:
        page.Ostrel.__receive(message);
    }
  });

  const ended = new Promise((resolve) => {
    child.on('error', (error) => {
      exited = { code: null, error };
      resolve(exited);
    });
    child.on('close', (code, signal) => {
      exited = exited || { code, signal };
      resolve(exited);
    });
  });
  ended.then(() => {
    const why = new DeviceError('the simulated device ended' + (stderr ? ': ' + stderr.trim() : ''));
    while (waiters.length) waiters.shift().reject(why);
  });

  const ready = await new Promise((resolve, reject) => {
    readyFor = { resolve, reject };
    ended.then((how) => {
      if (how.error && how.error.code === 'ENOENT')
        reject(new DeviceError(`${binary} was not found: pass launchDevice({ sim: PATH }) or set OSTREL_SIM`));
      else reject(new DeviceError(`${binary} ended before the app was ready (exit ${how.code})${stderr ? ': ' + stderr.trim() : ''}`));
    });
  });
  readyFor = null;

  const settleLine = { op: 'settle' };
  return {
    Ostrel: page.Ostrel,
    window: page,
    document: page.document,
    plugins: ready.plugins,
    logs,
    messages,
    scriptErrors,
    act(action, fields = {}) {
      if (typeof action !== 'string') return Promise.reject(new TypeError('act needs an action name'));
      return command([{ ...fields, op: 'device', action }, settleLine], 'settled', () => undefined);
    },
    advance(ms) {
      return command([{ op: 'advance', ms }, settleLine], 'settled', (message) => message.now);
    },
    settle() {
      return command(settleLine, 'settled', (message) => message.now);
    },
    inspect(what) {
      return command({ op: 'inspect', what }, 'inspect', (message) => message.value);
    },
    async close() {
      if (!exited) {
        try {
          send({ op: 'quit' });
          child.stdin.end();
        } catch {
          // Already gone.
        }
      }
      const how = await ended;
      return how.code;
    },
  };
}
