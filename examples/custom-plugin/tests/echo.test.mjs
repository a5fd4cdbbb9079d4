// Echo from a test, as the app's page would call it.
// Run: OSTREL_SIM=build/echo-sim OSTREL_WEB_DIR=<prefix>/share/ostrel/web ECHO_APP=app node --test tests/
// (an app of your own would `npm install` @ostrel/web and import '@ostrel/web/testing').
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const { launchDevice } = await import(pathToFileURL(join(process.env.OSTREL_WEB_DIR, 'testing.js')).href);

test('Echo answers and tells its listeners', async (t) => {
  const device = await launchDevice({ app: process.env.ECHO_APP });
  t.after(() => device.close());
  assert.ok(device.plugins.some((p) => p.jsName === 'Echo' && p.methods.some((m) => m.name === 'echo')));
  const { Echo } = device.Ostrel.Plugins;
  const heard = [];
  Echo.addListener('echoed', (event) => heard.push(event.value));
  assert.deepEqual(await Echo.echo({ value: 'hello' }), { value: 'hello' });
  assert.deepEqual(heard, ['hello']);
  await assert.rejects(Echo.echo({}), /Must provide a value/);
});
