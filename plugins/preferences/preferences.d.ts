import { PluginListenerHandle } from './common';

export interface PreferencesPlugin {
  /** Keys live in a group (default "OstrelStorage"); "NativeStorage" means no prefix. */
  configure(options: { group?: string }): Promise<void>;
  get(options: { key: string }): Promise<{ value: string | null }>;
  set(options: { key: string; value?: string }): Promise<void>;
  remove(options: { key: string }): Promise<void>;
  keys(): Promise<{ keys: string[] }>;
  clear(): Promise<void>;
  migrate(): Promise<{ migrated: string[]; existing: string[] }>;
  removeOld(): Promise<void>;
  addListener(eventName: string, listener: (data: unknown) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
