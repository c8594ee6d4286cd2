# Instrumented builds, each in a build folder of its own:
#   ZUBPHOTO_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer over
#                         the library and every test, stopping at the first
#                         report (g++).
#   ZUBPHOTO_FUZZ=ON      the same instrumentation plus libFuzzer's coverage,
#                         for the kernel fuzzer (clang; only the fuzzer
#                         target is built).
option(ZUBPHOTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZUBPHOTO_FUZZ "Build the libFuzzer target over the kernels (clang)" OFF)

set(ZUBPHOTO_SANITIZER_FLAGS
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(ZUBPHOTO_SANITIZE)
  add_compile_options(${ZUBPHOTO_SANITIZER_FLAGS})
  add_link_options(${ZUBPHOTO_SANITIZER_FLAGS})
  # tclsh itself is not instrumented: the ASan runtime must come first in the
  # process, so tests that run tclsh preload the runtimes.
  set(ZUBPHOTO_SANITIZER_RUNTIMES)
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "No shared ${runtime} for ${CMAKE_CXX_COMPILER}")
    endif()
    list(APPEND ZUBPHOTO_SANITIZER_RUNTIMES ${path})
  endforeach()
endif()

if(ZUBPHOTO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZUBPHOTO_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${ZUBPHOTO_SANITIZER_FLAGS})
endif()
