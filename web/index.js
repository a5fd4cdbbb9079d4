// The page API as ES modules: `import { Preferences } from '@ostrel/web'`.
// These are the objects of the `Ostrel` global, which the desktop host
// injects before the page runs; outside a host, importing this module
// installs the same runtime (whose calls then reject: there is no native side).
import './ostrel-bridge.js';

const runtime = globalThis.Ostrel;

export const Ostrel = runtime;
export const App = runtime.Plugins.App;
export const Browser = runtime.Plugins.Browser;
export const Camera = runtime.Plugins.Camera;
export const Haptics = runtime.Plugins.Haptics;
export const Keyboard = runtime.Plugins.Keyboard;
export const Network = runtime.Plugins.Network;
export const Preferences = runtime.Plugins.Preferences;
export const PushNotifications = runtime.Plugins.PushNotifications;
export const Share = runtime.Plugins.Share;
export const SplashScreen = runtime.Plugins.SplashScreen;
export const StatusBar = runtime.Plugins.StatusBar;

/** An app's own plug-in, by its JavaScript name. */
export function registerPlugin(jsName) {
  if (typeof jsName !== 'string' || jsName === '') throw new TypeError('registerPlugin needs the plug-in\'s JavaScript name');
  return runtime.Plugins[jsName];
}
