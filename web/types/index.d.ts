// Types of the page runtime (web/ostrel-bridge.js) and of every plug-in.
import { AppPlugin } from './app';
import { BrowserPlugin } from './browser';
import { CameraPlugin } from './camera';
import { PluginListenerHandle } from './common';
import { HapticsPlugin } from './haptics';
import { KeyboardPlugin } from './keyboard';
import { NetworkPlugin } from './network';
import { PreferencesPlugin } from './preferences';
import { PushNotificationsPlugin } from './push-notifications';
import { SharePlugin } from './share';
import { SplashScreenPlugin } from './splash-screen';
import { StatusBarPlugin } from './status-bar';

export * from './app';
export * from './browser';
export * from './camera';
export * from './common';
export * from './haptics';
export * from './keyboard';
export * from './network';
export * from './preferences';
export * from './push-notifications';
export * from './share';
export * from './splash-screen';
export * from './status-bar';

/** A plug-in this file does not describe (an app's own, say). */
export interface GenericPlugin {
  [method: string]: (options?: Record<string, unknown>) => Promise<any>;
}

export interface OstrelPlugins {
  App: AppPlugin;
  Browser: BrowserPlugin;
  Camera: CameraPlugin;
  Haptics: HapticsPlugin;
  Keyboard: KeyboardPlugin;
  Network: NetworkPlugin;
  Preferences: PreferencesPlugin;
  PushNotifications: PushNotificationsPlugin;
  Share: SharePlugin;
  SplashScreen: SplashScreenPlugin;
  StatusBar: StatusBarPlugin;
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
