import { PluginListenerHandle } from './common';

export interface ShareOptions {
  title?: string;
  text?: string;
  url?: string;
  /** File URLs as text. */
  files?: string[];
  dialogTitle?: string;
}

export interface SharePlugin {
  canShare(): Promise<{ value: boolean }>;
  /** `activityType` names the target the person chose ("" when none is reported). */
  share(options: ShareOptions): Promise<{ activityType?: string }>;
  addListener(eventName: string, listener: (data: unknown) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
