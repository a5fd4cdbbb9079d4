// Types of the page runtime (web/ostrel-bridge.js) and of every plug-in.
// The built-in plug-ins' declarations live in their folders; the package
// gathers them into types/plugins.d.ts.
import { BuiltInPlugins } from './plugins';
import { PluginListenerHandle } from './common';

export * from './common';
export * from './plugins';

/** A plug-in this file does not describe (an app's own, say). */
export interface GenericPlugin {
  [method: string]: (options?: Record<string, unknown>) => Promise<any>;
}

export interface OstrelPlugins extends BuiltInPlugins {
  [jsName: string]: any;
}

export interface OstrelRuntime {
  Plugins: OstrelPlugins;
  isNativePlatform(): boolean;
  getPlatform(): string;
  /** A file the plug-ins wrote, as an address the page can load. */
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    Ostrel: OstrelRuntime;
  }
  const Ostrel: OstrelRuntime;
}

export type { PluginListenerHandle };
