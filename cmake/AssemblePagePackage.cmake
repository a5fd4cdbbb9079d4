# Run at build time (cmake -P): the page package @ostrel/web, made of web/
# and each plug-in's declarations, with its plug-in lists generated.
#   -DSOURCE=web folder  -DOUTPUT=package folder  -DMANIFEST=plug-ins file
# MANIFEST sets OSTREL_PAGE_PLUGINS: "JsName=path/to/name.d.ts" entries in
# load order.
include(${MANIFEST})
file(REMOVE_RECURSE ${OUTPUT})
file(COPY ${SOURCE}/ DESTINATION ${OUTPUT} PATTERN node_modules EXCLUDE)

set(imports "")
set(exports "")
set(members "")
set(modules "")
set(moduleTypes "")
set(names "")
foreach(entry IN LISTS OSTREL_PAGE_PLUGINS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 jsName)
  list(GET parts 1 path)
  get_filename_component(file ${path} NAME)
  string(REGEX REPLACE "\\.d\\.ts$" "" module "${file}")
  file(COPY_FILE ${path} ${OUTPUT}/types/${file} ONLY_IF_DIFFERENT)
  string(APPEND imports "import { ${jsName}Plugin } from './${module}';\n")
  string(APPEND exports "export * from './${module}';\n")
  string(APPEND members "  ${jsName}: ${jsName}Plugin;\n")
  string(APPEND modules "export const ${jsName} = runtime.Plugins.${jsName};\n")
  string(APPEND moduleTypes "export declare const ${jsName}: ${jsName}Plugin;\n")
  list(APPEND names "${jsName}Plugin")
endforeach()
list(JOIN names ", " names)
set(generated "// Generated from the plug-ins' declarations; do not edit.\n")
file(WRITE ${OUTPUT}/types/plugins.d.ts "${generated}${imports}\n${exports}
/** The built-in plug-ins of the Ostrel global, by JavaScript name. */
export interface BuiltInPlugins {
${members}}
")
file(WRITE ${OUTPUT}/plugins.js "${generated}import './ostrel-bridge.js';

const runtime = globalThis.Ostrel;

${modules}")
file(WRITE ${OUTPUT}/plugins.d.ts "${generated}import type { ${names} } from './types/index';

${moduleTypes}")
