# Our own code builds warning-free and without fused multiply-add, so that every
# coordinate is computed the same way on every machine. Warnings are errors in the g++
# builds that gate a change; the clang fuzzing build reports them without stopping.
option(QUILTMARK_WERROR "Treat warnings in our own code as errors" ON)
function(quiltmark_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(QUILTMARK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
