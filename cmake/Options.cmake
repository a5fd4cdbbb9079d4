# Warnings and sanitizers shared by every target of the project (ostrel_flags),
# and with them the project's root as include path (ostrel_options).
add_library(ostrel_flags INTERFACE)
target_compile_options(ostrel_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
add_library(ostrel_options INTERFACE)
# Sources above the platform layer include from the project's root
# ("bridge/OSTPlugin.h"); an installed copy keeps that layout under
# include/ostrel. The platform's layers see only what is below them.
target_include_directories(ostrel_options INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                    $<INSTALL_INTERFACE:include/ostrel>)
target_link_libraries(ostrel_options INTERFACE ostrel_flags)

set(OSTREL_SANITIZE "" CACHE STRING "Sanitizers: address,undefined | thread | fuzzer")
if(OSTREL_SANITIZE STREQUAL "address")
  target_compile_options(ostrel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ostrel_flags INTERFACE -fsanitize=address,undefined)
elseif(OSTREL_SANITIZE STREQUAL "thread")
  target_compile_options(ostrel_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ostrel_flags INTERFACE -fsanitize=thread)
elseif(OSTREL_SANITIZE STREQUAL "fuzzer")
  target_compile_options(ostrel_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(ostrel_flags INTERFACE -fsanitize=address,undefined)
endif()
