// `import { Preferences, Camera } from '@ostrel/web'`: the plug-ins of the
// `Ostrel` global as typed module exports.
import type {
  AppPlugin,
  BrowserPlugin,
  CameraPlugin,
  GenericPlugin,
  HapticsPlugin,
  KeyboardPlugin,
  NetworkPlugin,
  OstrelRuntime,
  PreferencesPlugin,
  PushNotificationsPlugin,
  SharePlugin,
  SplashScreenPlugin,
  StatusBarPlugin,
} from './types/index';

export * from './types/index';

export declare const Ostrel: OstrelRuntime;
export declare const App: AppPlugin;
export declare const Browser: BrowserPlugin;
export declare const Camera: CameraPlugin;
export declare const Haptics: HapticsPlugin;
export declare const Keyboard: KeyboardPlugin;
export declare const Network: NetworkPlugin;
export declare const Preferences: PreferencesPlugin;
export declare const PushNotifications: PushNotificationsPlugin;
export declare const Share: SharePlugin;
export declare const SplashScreen: SplashScreenPlugin;
export declare const StatusBar: StatusBarPlugin;

/**
 * An app's own plug-in, by its JavaScript name. Give it an interface of its
 * methods: `registerPlugin<EchoPlugin>('Echo')`.
 */
export declare function registerPlugin<T extends object = GenericPlugin>(jsName: string): T;
