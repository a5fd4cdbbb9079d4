import { PluginListenerHandle } from './common';

export type KeyboardStyle = 'DARK' | 'LIGHT' | 'DEFAULT';
export type KeyboardResize = 'native' | 'body' | 'orvik' | 'none';

export interface KeyboardInfo {
  keyboardHeight: number;
}

export interface KeyboardPlugin {
  /** Rejects with code "UNIMPLEMENTED": the keyboard opens only for a focused field. */
  show(): Promise<void>;
  hide(): Promise<void>;
  setAccessoryBarVisible(options: { isVisible: boolean }): Promise<void>;
  setScroll(options: { isDisabled: boolean }): Promise<void>;
  setStyle(options: { style: KeyboardStyle }): Promise<void>;
  setResizeMode(options: { mode: KeyboardResize }): Promise<void>;
  getResizeMode(): Promise<{ mode: KeyboardResize }>;
  addListener(
    eventName: 'keyboardWillShow' | 'keyboardDidShow',
    listener: (info: KeyboardInfo) => void
  ): PluginListenerHandle;
  addListener(eventName: 'keyboardWillHide' | 'keyboardDidHide', listener: () => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
