# The fuzzing build: clang with libFuzzer's coverage on every file, and the sanitizers that
# QUILTMARK_SANITIZE names (make fuzz asks for address and undefined).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUILTMARK_BUILD_FUZZ needs clang (libFuzzer); got ${CMAKE_CXX_COMPILER_ID}")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
# libstdc++ 12 offers std::expected only when the compiler announces C++20 concepts in full
# (conditionally trivial special members). Clang 16 implements them but still announces the
# older value, so the announcement is corrected here.
if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
  add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
else()
  message(FATAL_ERROR "the fuzzing build needs clang 16 or later for std::expected")
endif()
