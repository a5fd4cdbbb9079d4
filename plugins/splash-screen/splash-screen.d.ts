import { PluginListenerHandle } from './common';

export interface ShowOptions {
  /** Milliseconds; defaults 200, 200 and 3000. */
  fadeInDuration?: number;
  fadeOutDuration?: number;
  showDuration?: number;
  autoHide?: boolean;
}

export interface HideOptions {
  fadeOutDuration?: number;
}

export interface SplashScreenPlugin {
  show(options?: ShowOptions): Promise<void>;
  hide(options?: HideOptions): Promise<void>;
  addListener(eventName: string, listener: (data: unknown) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
