import { PluginListenerHandle } from './common';

export type ConnectionType = 'wifi' | 'cellular' | 'none' | 'unknown';

export interface ConnectionStatus {
  connected: boolean;
  connectionType: ConnectionType;
}

export interface NetworkPlugin {
  /** Never rejects. */
  getStatus(): Promise<ConnectionStatus>;
  addListener(eventName: 'networkStatusChange', listener: (status: ConnectionStatus) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
