/** A listener added with `addListener`; `remove()` stops it. */
export interface PluginListenerHandle {
  remove(): Promise<void>;
}

/** How a rejected call arrives: an `Error` with the native message and code. */
export interface OstrelError extends Error {
  /** "UNIMPLEMENTED" for methods this platform lacks; otherwise set by the plug-in, if at all. */
  code?: string;
  data?: Record<string, unknown>;
  /** The platform error's description, when the rejection passes one on. */
  cause?: string;
}

export type PermissionState = 'prompt' | 'prompt-with-rationale' | 'granted' | 'denied';
