import { PluginListenerHandle } from './common';

export interface PushNotificationSchema {
  id: string;
  title?: string;
  subtitle?: string;
  body?: string;
  badge?: number;
  data: Record<string, unknown>;
}

export interface ActionPerformed {
  actionId: string;
  inputValue?: string;
  notification: PushNotificationSchema;
}

export interface PushPermissionStatus {
  receive: 'prompt' | 'denied' | 'granted';
}

export interface PushNotificationsPlugin {
  /** The outcome follows as a "registration" or "registrationError" event. */
  register(): Promise<void>;
  unregister(): Promise<void>;
  checkPermissions(): Promise<PushPermissionStatus>;
  requestPermissions(): Promise<PushPermissionStatus>;
  getDeliveredNotifications(): Promise<{ notifications: PushNotificationSchema[] }>;
  removeAllDeliveredNotifications(): Promise<void>;
  removeDeliveredNotifications(options: { notifications: Array<{ id: string }> }): Promise<void>;
  /** Reject with code "UNIMPLEMENTED" on this platform. */
  createChannel(channel: unknown): Promise<void>;
  listChannels(): Promise<unknown>;
  deleteChannel(options: unknown): Promise<void>;

  addListener(eventName: 'registration', listener: (token: { value: string }) => void): PluginListenerHandle;
  addListener(eventName: 'registrationError', listener: (error: { error: string }) => void): PluginListenerHandle;
  addListener(
    eventName: 'pushNotificationReceived',
    listener: (notification: PushNotificationSchema) => void
  ): PluginListenerHandle;
  addListener(
    eventName: 'pushNotificationActionPerformed',
    listener: (action: ActionPerformed) => void
  ): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
