# find_package(Ostrel): the libraries of an installed Ostrel Native, the
# functions to build an app's own hosts with them (OstrelFunctions.cmake), and
# Ostrel_WEB_DIR, the page package (@ostrel/web).
include(${CMAKE_CURRENT_LIST_DIR}/OstrelDependencies.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/OstrelTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/OstrelFunctions.cmake)
get_filename_component(Ostrel_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(Ostrel_WEB_DIR "${Ostrel_PREFIX}/share/ostrel/web")
set(Ostrel_FOUND TRUE)
