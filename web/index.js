// The page API as ES modules: `import { Preferences } from '@ostrel/web'`.
// These are the objects of the `Ostrel` global, which the desktop host
// injects before the page runs; outside a host, importing this module
// installs the same runtime (whose calls then reject: there is no native side).
import './ostrel-bridge.js';

const runtime = globalThis.Ostrel;

export const Ostrel = runtime;
// The built-in plug-ins, one export each (generated with the package from
// the plug-ins' declarations).
export * from './plugins.js';

/** An app's own plug-in, by its JavaScript name. */
export function registerPlugin(jsName) {
  if (typeof jsName !== 'string' || jsName === '') throw new TypeError('registerPlugin needs the plug-in\'s JavaScript name');
  return runtime.Plugins[jsName];
}
