# What `cmake --install` puts under the prefix: the tools, the libraries with
# their headers and a CMake package (find_package(Ostrel)), and the page package.
set(ostrel_libraries ostrel_flags ostrel_options ${OSTREL_PLATFORM_LAYERS} ostrel_platform ostrel_bridge ${OSTREL_BUILTIN_PLUGIN_TARGETS} ostrel_plugins
                     ostrel_app ostrel_app_session ostrel_sim_host ostrel_web_files)
if(OSTREL_DESKTOP)
  list(APPEND ostrel_libraries ostrel_desktop_host)
endif()
# The names an app's build uses, the same in this tree as from an installed copy.
foreach(library IN LISTS ostrel_libraries)
  add_library(Ostrel::${library} ALIAS ${library})
endforeach()

install(TARGETS ostrel ostrel-sim RUNTIME DESTINATION bin)
if(OSTREL_DESKTOP)
  install(TARGETS ostrel-desktop RUNTIME DESTINATION bin)
endif()
install(TARGETS ${ostrel_libraries} EXPORT OstrelTargets ARCHIVE DESTINATION lib)
install(EXPORT OstrelTargets NAMESPACE Ostrel:: DESTINATION lib/cmake/Ostrel)
foreach(layer platform bridge plugins app hosts)
  install(DIRECTORY ${layer}/ DESTINATION include/ostrel/${layer} FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES cmake/OstrelConfig.cmake cmake/OstrelDependencies.cmake cmake/OstrelFunctions.cmake
        DESTINATION lib/cmake/Ostrel)
install(DIRECTORY ${PROJECT_BINARY_DIR}/web/ DESTINATION share/ostrel/web PATTERN node_modules EXCLUDE PATTERN test EXCLUDE)
