# Warnings and sanitizers shared by every target of the project.
add_library(ostrel_options INTERFACE)
# Sources include from the project's root ("platform/foundation/Bundle.h");
# an installed copy keeps that layout under include/ostrel.
target_include_directories(ostrel_options INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                    $<INSTALL_INTERFACE:include/ostrel>)
target_compile_options(ostrel_options INTERFACE -Wall -Wextra -Wno-unused-parameter)

set(OSTREL_SANITIZE "" CACHE STRING "Sanitizers: address,undefined | thread | fuzzer")
if(OSTREL_SANITIZE STREQUAL "address")
  target_compile_options(ostrel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ostrel_options INTERFACE -fsanitize=address,undefined)
elseif(OSTREL_SANITIZE STREQUAL "thread")
  target_compile_options(ostrel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ostrel_options INTERFACE -fsanitize=thread)
elseif(OSTREL_SANITIZE STREQUAL "fuzzer")
  target_compile_options(ostrel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(ostrel_options INTERFACE -fsanitize=address,undefined)
endif()
