import { PluginListenerHandle } from './common';

export interface OpenOptions {
  /** http or https. */
  url: string;
  /** "#RRGGBB" or "#RRGGBBAA". */
  toolbarColor?: string;
  presentationStyle?: 'fullscreen' | 'popover';
  /** Popover only. */
  width?: number;
  height?: number;
}

export interface BrowserPlugin {
  open(options: OpenOptions): Promise<void>;
  close(): Promise<void>;
  addListener(eventName: 'browserPageLoaded' | 'browserFinished', listener: () => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
