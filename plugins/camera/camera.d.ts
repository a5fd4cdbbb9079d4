import { PluginListenerHandle } from './common';

export type CameraResultType = 'base64' | 'uri' | 'dataUrl';
export type CameraSource = 'PROMPT' | 'CAMERA' | 'PHOTOS';
export type CameraDirection = 'REAR' | 'FRONT';
export type CameraPermissionState = 'prompt' | 'granted' | 'denied' | 'limited';

export interface ImageOptions {
  /** 0-100, default 100. */
  quality?: number;
  allowEditing?: boolean;
  resultType?: CameraResultType;
  saveToGallery?: boolean;
  width?: number;
  height?: number;
  correctOrientation?: boolean;
  source?: CameraSource;
  direction?: CameraDirection;
  presentationStyle?: 'fullscreen' | 'popover';
  promptLabelHeader?: string;
  promptLabelCancel?: string;
  promptLabelPhoto?: string;
  promptLabelPicture?: string;
}

export interface GalleryImageOptions extends ImageOptions {
  /** Most photos the user may choose; 0 is no limit. */
  limit?: number;
}

export interface Photo {
  base64String?: string;
  dataUrl?: string;
  /** A file URL in the app's temporary directory. */
  path?: string;
  /** An address the page can load. */
  webPath?: string;
  exif?: Record<string, unknown>;
  format: string;
  saved: boolean;
}

export interface GalleryPhoto {
  path: string;
  webPath: string;
  exif?: Record<string, unknown>;
  format: string;
}

export interface GalleryPhotos {
  photos: GalleryPhoto[];
}

export interface PermissionStatus {
  camera: CameraPermissionState;
  photos: CameraPermissionState;
}

export interface CameraPlugin {
  getPhoto(options: ImageOptions): Promise<Photo>;
  pickImages(options: GalleryImageOptions): Promise<GalleryPhotos>;
  checkPermissions(): Promise<PermissionStatus>;
  requestPermissions(options?: { permissions?: Array<'camera' | 'photos'> }): Promise<PermissionStatus>;
  pickLimitedLibraryPhotos(): Promise<GalleryPhotos>;
  getLimitedLibraryPhotos(): Promise<GalleryPhotos>;
  addListener(eventName: string, listener: (data: unknown) => void): PluginListenerHandle;
  removeAllListeners(): Promise<void>;
}
