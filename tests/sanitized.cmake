# The suite under AddressSanitizer and UndefinedBehaviorSanitizer: every
# report ends the test process with a failure.
set(ZUBPHOTO_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0")
set_property(TEST kernels photos tcl APPEND PROPERTY ENVIRONMENT ${ZUBPHOTO_SANITIZER_ENVIRONMENT})
list(JOIN ZUBPHOTO_SANITIZER_RUNTIMES " " preload)
set_property(TEST tcl APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${preload}")
