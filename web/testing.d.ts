// `@ostrel/web/testing`: the app on a simulated device, from a test.
import type { OstrelRuntime } from './types/index';

export interface LaunchOptions {
  /** The app bundle's folder (Info.plist, ostrel.config.json, the page). */
  app: string;
  /** The ostrel-sim program; else the OSTREL_SIM environment variable, else ostrel-sim on PATH. */
  sim?: string;
  /** Where the app's data lives (kept between launches); a fresh folder, removed at the end, when absent. */
  dataDir?: string;
  /** The device profile. */
  device?: 'phone' | 'pad';
  /** More ostrel-sim options, such as ['--launch-url', 'myapp://orders/1']. */
  args?: string[];
  /** Environment variables for the device process, added to this one's. */
  env?: Record<string, string>;
}

/** A line the device printed, as ostrel-sim's protocol describes it. */
export interface DeviceMessage {
  type: string;
  [field: string]: unknown;
}

export interface Device {
  /** The page API wired to this device: `device.Ostrel.Plugins.Preferences.get({ key })`. */
  Ostrel: OstrelRuntime;
  /** The page's window: window events (`statusTap`, `keyboardWillShow`, ...) are dispatched here. */
  window: EventTarget;
  /** The page's document: document events (`deviceready`, ...) are dispatched here. */
  document: EventTarget;
  /** The plug-ins the device loaded, with their methods, as its ready line lists them. */
  plugins: Array<{ jsName: string; identifier: string; methods: Array<{ name: string; returnType: string }> }>;
  /** Log lines so far ({ type: 'log', channel, text }). */
  logs: DeviceMessage[];
  /** Every line the device printed so far. */
  messages: DeviceMessage[];
  /** Scripts the native side ran in the page that threw. */
  scriptErrors: Array<{ error: unknown; js: string }>;
  /**
   * What the user or the operating system does: a device action with its
   * fields (`act('network', { connection: 'none' })`, `act('statusBarTap')`).
   * Resolves once the device has settled; rejects with the device's message
   * for an action it refuses.
   */
  act(action: string, fields?: Record<string, unknown>): Promise<void>;
  /** Moves the virtual clock by `ms`, running what falls due; resolves to the device's time in ms. */
  advance(ms: number): Promise<number>;
  /** Runs everything that is ready; resolves to the device's time in ms. */
  settle(): Promise<number>;
  /** A snapshot: 'ui', 'app', 'statusBar', 'webView', 'notifications', 'haptics', ... */
  inspect(what: string): Promise<any>;
  /** Ends the device; resolves to its exit status. */
  close(): Promise<number | null>;
}

/** Starts the app on a simulated device; resolves once its plug-ins are loaded. */
export declare function launchDevice(options: LaunchOptions): Promise<Device>;
