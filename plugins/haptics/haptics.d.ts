import { PluginListenerHandle } from './common';

export type ImpactStyle = 'HEAVY' | 'MEDIUM' | 'LIGHT';
export type NotificationType = 'SUCCESS' | 'WARNING' | 'ERROR';

export interface HapticsPlugin {
  impact(options?: { style?: ImpactStyle }): Promise<void>;
  notification(options?: { type?: NotificationType }): Promise<void>;
  selectionStart(): Promise<void>;
  selectionChanged(): Promise<void>;
  selectionEnd(): Promise<void>;
  /** Milliseconds, default 300. */
  vibrate(options?: { duration?: number }): Promise<void>;
  addListener(eventName: string, listener: (data: unknown) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
