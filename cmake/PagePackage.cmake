# ostrel_page_package(OUTPUT folder PLUGINS target ...)
#
# Assembles the page package (@ostrel/web) at build time: web/, each plug-in's
# declarations (ostrel_add_plugin ... TYPES) and the plug-in lists of its
# modules, generated in load order.
function(ostrel_page_package)
  cmake_parse_arguments(PACKAGE "" "OUTPUT" "PLUGINS" ${ARGN})
  set(entries "")
  set(depends "")
  foreach(plugin IN LISTS PACKAGE_PLUGINS)
    get_target_property(jsName ${plugin} OSTREL_PLUGIN_JS_NAME)
    get_target_property(types ${plugin} OSTREL_PLUGIN_TYPES)
    if(NOT jsName OR NOT types)
      message(FATAL_ERROR "${plugin}: ostrel_add_plugin needs JS_NAME and TYPES for the page package")
    endif()
    list(APPEND entries "${jsName}=${types}")
    list(APPEND depends ${types})
  endforeach()
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/page-package-plugins.cmake)
  # Rewritten only when it changes, so the package is assembled again only then.
  file(CONFIGURE OUTPUT ${manifest} CONTENT "set(OSTREL_PAGE_PLUGINS \"${entries}\")\n" @ONLY)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/*.mjs
       ${PROJECT_SOURCE_DIR}/web/*.ts ${PROJECT_SOURCE_DIR}/web/*.json ${PROJECT_SOURCE_DIR}/web/*.md)
  list(FILTER sources EXCLUDE REGEX "/node_modules/")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/page-package.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/web -DOUTPUT=${PACKAGE_OUTPUT} -DMANIFEST=${manifest} -P
            ${PROJECT_SOURCE_DIR}/cmake/AssemblePagePackage.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${depends} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/AssemblePagePackage.cmake
    COMMENT "Assembling the page package @ostrel/web"
    VERBATIM)
  add_custom_target(ostrel_page_package ALL DEPENDS ${stamp})
endfunction()
