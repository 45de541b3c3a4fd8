# Our own code builds warning-free and without fused multiply-add, so that every
# coordinate is computed the same way on every machine.
function(quiltmark_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -ffp-contract=off)
endfunction()
