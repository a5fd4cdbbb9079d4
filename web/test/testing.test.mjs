// @ostrel/web/testing against the real ostrel-sim and the demo app.
// Run in the assembled package (build/default/web, which the build makes):
// OSTREL_SIM=path/to/ostrel-sim OSTREL_DEMO_APP=path/to/examples/demo node --test test/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchDevice } from '@ostrel/web/testing';

const demo = process.env.OSTREL_DEMO_APP ?? fileURLToPath(new URL('../../examples/demo', import.meta.url));

test('calls resolve with plain objects and reject with Errors', async (t) => {
  const device = await launchDevice({ app: demo });
  t.after(() => device.close());
  const { Preferences, App } = device.Ostrel.Plugins;
  assert.equal(await Preferences.set({ key: 'theme', value: 'dark' }), undefined);
  assert.deepEqual(await Preferences.get({ key: 'theme' }), { value: 'dark' });
  const missing = await Preferences.get({}).catch((e) => e);
  assert.ok(missing instanceof Error);
  assert.equal(missing.message, 'Must provide a key');
  const info = await App.getInfo();
  assert.equal(info.id, 'dev.ostrel.demo');
  assert.ok(device.plugins.some((p) => p.jsName === 'Camera'));
});

test('act drives the device; listeners and window events hear it', async (t) => {
  const device = await launchDevice({ app: demo });
  t.after(() => device.close());
  const { Network, App } = device.Ostrel.Plugins;
  const statuses = [];
  Network.addListener('networkStatusChange', (status) => statuses.push(status.connectionType));
  const states = [];
  const handle = App.addListener('appStateChange', (state) => states.push(state.isActive));
  let taps = 0;
  device.window.addEventListener('statusTap', () => taps++);

  await device.act('network', { connection: 'none' });
  await device.act('network', { connection: 'wifi' });
  await device.act('resignActive');
  await device.act('statusBarTap');
  await handle.remove();
  await device.act('becomeActive');
  assert.deepEqual(statuses.slice(-2), ['none', 'wifi']);
  assert.deepEqual(states, [false]);
  assert.equal(taps, 1);
  assert.equal((await device.inspect('app')).state, 'active');
});

test('a refused action rejects with the device\'s message, and the device goes on', async (t) => {
  const device = await launchDevice({ app: demo });
  t.after(() => device.close());
  await assert.rejects(device.act('noSuchAction'), /device: /);
  await assert.rejects(device.inspect('noSuchSnapshot'));
  assert.equal((await device.inspect('statusBar')).visible, true);
});

test('the virtual clock moves only on advance', async (t) => {
  const device = await launchDevice({ app: demo });
  t.after(() => device.close());
  const start = await device.settle();
  const presented = device.Ostrel.Plugins.Haptics.vibrate({ duration: 300 });
  assert.equal(await device.advance(1000), start + 1000);
  await presented;
  assert.equal(await device.settle(), start + 1000);
});

test('data kept in dataDir outlives the device', async (t) => {
  const dataDir = mkdtempSync(join(tmpdir(), 'ostrel-testing-'));
  t.after(() => rmSync(dataDir, { recursive: true, force: true }));
  const first = await launchDevice({ app: demo, dataDir });
  await first.Ostrel.Plugins.Preferences.set({ key: 'kept', value: 'yes' });
  assert.equal(await first.close(), 0);
  const second = await launchDevice({ app: demo, dataDir, device: 'pad' });
  t.after(() => second.close());
  assert.deepEqual(await second.Ostrel.Plugins.Preferences.get({ key: 'kept' }), { value: 'yes' });
  assert.equal((await second.inspect('ui')).window.bounds.width, 820);
});

test('a missing program or bundle rejects with a clear message', async () => {
  await assert.rejects(launchDevice({ app: demo, sim: '/nonexistent/ostrel-sim' }), /was not found/);
  await assert.rejects(launchDevice({ app: '/nonexistent/app' }), /ended before the app was ready.*nonexistent/s);
  await assert.rejects(launchDevice({}), TypeError);
});
