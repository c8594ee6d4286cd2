# The suite under AddressSanitizer and UndefinedBehaviorSanitizer: every
# report ends the test process with a failure.
set(ZUBPHOTO_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0")
set(tests ${ZUBPHOTO_TK_TESTS})
if(TEST kernels)
  list(APPEND tests kernels)
endif()
set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${ZUBPHOTO_SANITIZER_ENVIRONMENT})
list(JOIN ZUBPHOTO_SANITIZER_RUNTIMES " " preload)
list(FILTER tests INCLUDE REGEX "^tcl")
set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${preload}")
# Python frees little of its own memory at exit: leaks are the Tcl suite's
# to find, memory errors in the library this test's too.
if(TEST python)
  list(TRANSFORM ZUBPHOTO_SANITIZER_ENVIRONMENT REPLACE "^(ASAN_OPTIONS=.*)$" "\\1:detect_leaks=0"
    OUTPUT_VARIABLE environment)
  set_property(TEST python APPEND PROPERTY ENVIRONMENT ${environment} "LD_PRELOAD=${preload}")
endif()
