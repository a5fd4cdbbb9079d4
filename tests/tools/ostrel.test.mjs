// The ostrel command as a new user runs it: create an app, check it, run it
// on the simulated device, and test it from a node --test file that installs
// @ostrel/web from its folder offline.
// Usage: node --test ostrel.test.mjs OSTREL OSTREL_SIM SOURCE_DIR
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [ostrel, sim, packageDir] = process.argv.slice(-3).map((path) => resolve(path));
const work = mkdtempSync(join(tmpdir(), 'ostrel-cli-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

function run(args, options = {}) {
  const env = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '', ...(options.env || {}) };
  const result = spawnSync(ostrel, args, { encoding: 'utf8', input: options.input, env, cwd: options.cwd });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function createApp(name = 'app') {
  const dir = join(work, name);
  const created = run(['create', dir, '--name', 'Field Notes', '--id', 'com.example.fieldnotes']);
  assert.equal(created.status, 0, created.stderr);
  return dir;
}

// The size a PNG says it has.
function pngSize(file) {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('create makes a bundle that checks clean, with a sharp splash at each scale', () => {
  const app = createApp('fresh');
  for (const file of ['Info.plist', 'ostrel.config.json', 'LaunchScreen.storyboard', 'public/index.html', 'public/app.js', 'public/style.css'])
    assert.ok(existsSync(join(app, file)), file);
  const images = join(app, 'Assets.xcassets/Splash.imageset');
  assert.deepEqual(pngSize(join(images, 'splash.png')), [600, 600]);
  assert.deepEqual(pngSize(join(images, 'splash@2x.png')), [1200, 1200]);
  assert.deepEqual(pngSize(join(images, 'splash@3x.png')), [1800, 1800]);
  const config = JSON.parse(readFileSync(join(app, 'ostrel.config.json'), 'utf8'));
  assert.equal(config.appId, 'com.example.fieldnotes');
  assert.deepEqual(Object.keys(config.plugins).sort(), ['Keyboard', 'PushNotifications', 'SplashScreen', 'StatusBar']);
  const plist = readFileSync(join(app, 'Info.plist'), 'utf8');
  for (const key of ['NSCameraUsageDescription', 'NSPhotoLibraryUsageDescription', 'NSPhotoLibraryAddUsageDescription'])
    assert.match(plist, new RegExp(`<key>${key}</key>`));
  assert.match(readFileSync(join(app, 'public/style.css'), 'utf8'), /--ostrel-safe-area-inset-top/);

  const checked = run(['check', app]);
  assert.equal(checked.status, 0, checked.stdout + checked.stderr);
  assert.match(checked.stdout, /no problems found/);
});

test('create refuses a folder with files, a bad id and a short command line', () => {
  const app = createApp('taken');
  const again = run(['create', app, '--name', 'X', '--id', 'com.example.x']);
  assert.equal(again.status, 1);
  assert.match(again.stderr, /already holds files/);
  for (const id of ['notes', 'com..example', '.com.example', 'com.example.', 'com.exa mple.x', '1com.example', 'com.example/x']) {
    const refused = run(['create', join(work, 'never'), '--name', 'X', '--id', id]);
    assert.equal(refused.status, 2, id);
    assert.match(refused.stderr, /reverse-DNS/, id);
  }
  assert.equal(existsSync(join(work, 'never')), false);
  assert.equal(run(['create', join(work, 'never')]).status, 2);
  assert.equal(run(['create', '--help']).status, 0);
  assert.equal(run(['frobnicate']).status, 2);
});

// Each broken bundle: what is done to a fresh one, and the problem line
// check must print (file relative to the bundle, line, column, message).
const broken = [
  ['no Info.plist', (d) => rmSync(join(d, 'Info.plist')), /^Info\.plist:1:1: missing/],
  ['Info.plist cut short', (d) => edit(d, 'Info.plist', (t) => t.slice(0, t.indexOf('<key>CFBundleVersion'))),
    /^Info\.plist:\d+:\d+: not a readable property list/],
  ['camera key missing', (d) => edit(d, 'Info.plist', (t) => t.replace(/\t<key>NSCameraUsageDescription<\/key>\n\t<string>[^<]*<\/string>\n/, '')),
    /^Info\.plist:4:1: missing key NSCameraUsageDescription: the Camera plug-in/],
  ['bundle id not reverse-DNS', (d) => edit(d, 'Info.plist', (t) => t.replace(/<string>com\.example\.fieldnotes<\/string>/, '<string>fieldnotes</string>')),
    /^Info\.plist:11:2: CFBundleIdentifier "fieldnotes" is not a reverse-DNS id/],
  ['JSON syntax error', (d) => edit(d, 'ostrel.config.json', (t) => t.replace('"appName":', '"appName"')),
    /^ostrel\.config\.json:3:\d+: not valid JSON: syntax error/],
  ['option of the wrong type', (d) => edit(d, 'ostrel.config.json', (t) => t.replace('"launchShowDuration": 500', '"launchShowDuration": "long"')),
    /^ostrel\.config\.json:\d+:7: plugins\.SplashScreen\.launchShowDuration must be a whole number/],
  ['unknown presentation option', (d) => edit(d, 'ostrel.config.json', (t) => t.replace('"presentationOptions": []', '"presentationOptions": ["banner"]')),
    /presentationOptions holds "banner"/],
  ['webDir missing', (d) => rmSync(join(d, 'public'), { recursive: true }), /^ostrel\.config\.json:4:3: webDir "public" is not a folder/],
  ['storyboard unreadable', (d) => edit(d, 'LaunchScreen.storyboard', (t) => t.replace('</scenes>', '')),
    /^LaunchScreen\.storyboard:\d+:\d+: not a readable storyboard/],
  ['storyboard missing', (d) => rmSync(join(d, 'LaunchScreen.storyboard')),
    /^Info\.plist:38:2: UILaunchStoryboardName names "LaunchScreen", but the bundle holds no LaunchScreen\.storyboard/],
  ['storyboard missing, no name given', (d) => {
    rmSync(join(d, 'LaunchScreen.storyboard'));
    edit(d, 'Info.plist', (t) => t.replace(/\t<key>UILaunchStoryboardName<\/key>\n\t<string>LaunchScreen<\/string>\n/, ''));
  }, /^LaunchScreen\.storyboard:1:1: missing: the launch storyboard/],
  ['image not in the catalog', (d) => rmSync(join(d, 'Assets.xcassets/Splash.imageset'), { recursive: true }),
    /^LaunchScreen\.storyboard:7:\d+: the image "Splash" is not in the asset catalog/],
  ['image file missing', (d) => rmSync(join(d, 'Assets.xcassets/Splash.imageset/splash@2x.png')),
    /^Assets\.xcassets\/Splash\.imageset\/Contents\.json:4:\d+: the image file "splash@2x\.png" is missing/],
];

function edit(dir, file, change) {
  const path = join(dir, file);
  writeFileSync(path, change(readFileSync(path, 'utf8')));
}

test('check prints every problem of a broken bundle as file:line:column: message', () => {
  const template = createApp('template');
  for (const [what, breakIt, expected] of broken) {
    const dir = join(work, 'broken-' + what.replace(/\W+/g, '-'));
    cpSync(template, dir, { recursive: true });
    breakIt(dir);
    const checked = run(['check', dir]);
    assert.equal(checked.status, 1, what + '\n' + checked.stdout);
    const lines = checked.stdout.trim().split('\n').map((line) => line.slice(dir.length + 1));
    assert.ok(lines.some((line) => expected.test(line)), `${what}: ${expected} not among\n${lines.join('\n')}`);
  }
  // Problems in several files are all reported in one run.
  const many = join(work, 'many');
  cpSync(template, many, { recursive: true });
  for (const [, breakIt] of [broken[2], broken[5], broken[12]]) breakIt(many);
  assert.equal(run(['check', many]).stdout.trim().split('\n').length, 3);
  assert.equal(run(['check', join(work, 'nothing-here')]).status, 1);
});

test('run starts the app on the simulated device without a display, passing host options', () => {
  const app = createApp('runs');
  const input = '{"op":"call","callbackId":"1","pluginId":"App","methodName":"getInfo"}\n{"op":"inspect","what":"ui"}\n';
  const ran = run(['run', app, '--device', 'pad'], { input, env: { OSTREL_TRACE: 'bridge' } });
  assert.equal(ran.status, 0, ran.stderr);
  assert.match(ran.stderr, /no display/);
  // The bridge trace goes to standard error, the protocol stays alone on standard output.
  assert.match(ran.stderr, /\[bridge\] page → native \{"op":"call","callbackId":"1","pluginId":"App","methodName":"getInfo"\}/);
  assert.match(ran.stderr, /\[bridge\] native → page \{"type":"result","callbackId":"1"/);
  const lines = ran.stdout.trim().split('\n').map((line) => JSON.parse(line));
  const info = lines.find((line) => line.type === 'result');
  assert.deepEqual(info.data, { name: 'Field Notes', id: 'com.example.fieldnotes', build: '1', version: '1.0.0' });
  assert.equal(lines.find((line) => line.type === 'inspect').value.window.bounds.width, 820);
  assert.equal(run(['run']).status, 2);
});

test('a new app tested from node --test with @ostrel/web installed offline', () => {
  const app = createApp('tested');
  const project = join(work, 'tested-project');
  mkdirSync(project);
  const npm = (args) => spawnSync('npm', args, { cwd: project, encoding: 'utf8', env: { ...process.env, npm_config_cache: join(work, 'npm-cache') } });
  const packed = npm(['pack', packageDir, '--pack-destination', project, '--silent']);
  assert.equal(packed.status, 0, packed.stderr);
  const tarball = readdirSync(project).find((name) => name.endsWith('.tgz'));
  assert.ok(tarball, 'npm pack made a tarball');
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'tested', private: true, type: 'module' }));
  const installed = npm(['install', '--offline', '--no-audit', '--no-fund', './' + tarball]);
  assert.equal(installed.status, 0, installed.stderr);
  writeFileSync(join(project, 'app.test.mjs'), `
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchDevice } from '@ostrel/web/testing';
test('the page counts taps in Preferences', async (t) => {
  const device = await launchDevice({ app: ${JSON.stringify(app)} });
  t.after(() => device.close());
  const { Preferences, Network } = device.Ostrel.Plugins;
  await Preferences.set({ key: 'taps', value: '1' });
  assert.deepEqual(await Preferences.get({ key: 'taps' }), { value: '1' });
  await device.act('network', { connection: 'none' });
  assert.equal((await Network.getStatus()).connected, false);
});
`);
  const tested = spawnSync(process.execPath, ['--test', 'app.test.mjs'], { cwd: project, encoding: 'utf8', env: { ...process.env, OSTREL_SIM: sim } });
  assert.equal(tested.status, 0, tested.stdout + tested.stderr);
  assert.match(tested.stdout, /# pass 1/);
});
