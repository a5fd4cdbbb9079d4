// An app's page and its test, written against @ostrel/web's declarations;
// `tsc` must accept this file and refuse each line marked @ts-expect-error.
import { App, Camera, Network, Preferences, registerPlugin, type PluginListenerHandle } from '@ostrel/web';
import { launchDevice, type Device } from '@ostrel/web/testing';

interface EchoPlugin {
  echo(options: { value: string }): Promise<{ value: string }>;
}

export async function page(): Promise<string> {
  await Preferences.set({ key: 'theme', value: 'dark' });
  const { value } = await Preferences.get({ key: 'theme' });
  const info = await App.getInfo();
  const status = await Network.getStatus();
  const handle: PluginListenerHandle = await Network.addListener('networkStatusChange', (s) => console.log(s.connected));
  await handle.remove();
  const photo = await Camera.getPhoto({ resultType: 'uri', quality: 80 });
  const echo = registerPlugin<EchoPlugin>('Echo');
  const echoed = await echo.echo({ value: 'hi' });
  // The global stays, with the same types.
  const platform: string = window.Ostrel.getPlatform();
  // @ts-expect-error: get needs a key
  await Preferences.get({});
  // @ts-expect-error: no such method
  await App.notAMethod();
  return [value, info.name, status.connectionType, photo.webPath, echoed.value, platform].join();
}

export async function test(): Promise<void> {
  const device: Device = await launchDevice({ app: 'examples/demo', device: 'pad' });
  await device.act('network', { connection: 'none' });
  const now: number = await device.advance(500);
  const got = await device.Ostrel.Plugins.Preferences.get({ key: 'k' });
  console.log(now, got.value, await device.inspect('app'));
  // @ts-expect-error: an unknown device profile
  await launchDevice({ app: 'x', device: 'watch' });
  await device.close();
}
