import { PluginListenerHandle } from './common';

export interface AppInfo {
  name: string;
  id: string;
  build: string;
  version: string;
}
export interface AppState {
  isActive: boolean;
}
export interface URLOpenListenerEvent {
  url: string;
  iosSourceApplication?: unknown;
  iosOpenInPlace?: boolean;
}
export interface AppLaunchUrl {
  url: string;
}
export interface AppLanguageCode {
  value: string | null;
}

export interface AppPlugin {
  getInfo(): Promise<AppInfo>;
  getAppLanguage(): Promise<AppLanguageCode>;
  /** Nothing (undefined) when the app was not opened by a URL. */
  getLaunchUrl(): Promise<AppLaunchUrl | undefined>;
  getState(): Promise<AppState>;
  /** Reject with code "UNIMPLEMENTED" on this platform. */
  exitApp(): Promise<void>;
  minimizeApp(): Promise<void>;
  toggleBackButtonHandler(options: { enabled: boolean }): Promise<void>;

  addListener(eventName: 'appStateChange', listener: (state: AppState) => void): PluginListenerHandle;
  addListener(eventName: 'pause' | 'resume', listener: () => void): PluginListenerHandle;
  addListener(eventName: 'appUrlOpen', listener: (event: URLOpenListenerEvent) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
