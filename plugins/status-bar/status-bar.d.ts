import { PluginListenerHandle } from './common';

/** DARK: light text for dark backgrounds; LIGHT: dark text for light backgrounds. */
export type Style = 'DARK' | 'LIGHT' | 'DEFAULT';
export type Animation = 'NONE' | 'SLIDE' | 'FADE';

export interface StatusBarInfo {
  visible: boolean;
  style: Style;
  color?: string;
  overlays?: boolean;
  height: number;
}

export interface StatusBarPlugin {
  setStyle(options: { style: Style }): Promise<void>;
  setBackgroundColor(options: { color: string }): Promise<void>;
  show(options?: { animation?: Animation }): Promise<void>;
  hide(options?: { animation?: Animation }): Promise<void>;
  getInfo(): Promise<StatusBarInfo>;
  setOverlaysWebView(options: { overlay: boolean }): Promise<void>;
  addListener(
    eventName: 'statusBarVisibilityChanged' | 'statusBarOverlayChanged',
    listener: (info: StatusBarInfo) => void
  ): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
