// `import { Preferences, Camera } from '@ostrel/web'`: the plug-ins of the
// `Ostrel` global as typed module exports.
import type { GenericPlugin, OstrelRuntime } from './types/index';

export * from './types/index';
// The built-in plug-ins, one typed export each (generated with the package).
export * from './plugins';

export declare const Ostrel: OstrelRuntime;

/**
 * An app's own plug-in, by its JavaScript name. Give it an interface of its
 * methods: `registerPlugin<EchoPlugin>('Echo')`.
 */
export declare function registerPlugin<T extends object = GenericPlugin>(jsName: string): T;
