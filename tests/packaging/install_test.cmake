# Run by CTest with -P; see CMakeLists.txt for the variables it receives.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# The example prints what it did; both builds must behave the same.
function(check_example exe outdir)
  file(MAKE_DIRECTORY ${outdir})
  run("running ${exe}" ${exe} ${outdir})
  foreach(f alice.svg alice.png)
    if(NOT EXISTS ${outdir}/${f})
      message(FATAL_ERROR "${exe} did not write ${f}")
    endif()
  endforeach()
  file(READ ${outdir}/alice.svg svg LIMIT 4)
  file(READ ${outdir}/alice.png png HEX LIMIT 8)
  if(NOT svg STREQUAL "<svg" OR NOT png STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${exe} wrote files that are not SVG and PNG")
  endif()
  if(NOT LAST_OUTPUT MATCHES "refused: IconSize 5000 > 4096")
    message(FATAL_ERROR "unexpected output of ${exe}:\n${LAST_OUTPUT}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/quiltmark/quiltmark.hpp include/quiltmark/generator.hpp)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install did not place ${f}")
  endif()
endforeach()
file(GLOB_RECURSE internal_headers ${prefix}/include/*/engine/* ${prefix}/include/*/renderer/*)
if(internal_headers)
  message(FATAL_ERROR "internal headers were installed: ${internal_headers}")
endif()

# find_package(quiltmark CONFIG) from a separate project.
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DEXAMPLE=${EXAMPLE})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
check_example(${WORK_DIR}/consumer/library_usage ${WORK_DIR}/out-cmake)

# pkg-config with a direct compiler call.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed to check quiltmark.pc")
endif()
find_file(pc_file quiltmark.pc PATHS ${prefix} PATH_SUFFIXES lib/pkgconfig lib64/pkgconfig
  NO_DEFAULT_PATH)
if(NOT pc_file)
  message(FATAL_ERROR "install did not place quiltmark.pc")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("pkg-config --cflags" ${PKG_CONFIG} --cflags quiltmark)
string(STRIP "${LAST_OUTPUT}" cflags)
run("pkg-config --libs" ${PKG_CONFIG} --libs quiltmark)
string(STRIP "${LAST_OUTPUT}" libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run("compiling with pkg-config flags" ${CXX} ${extra} ${cflags} ${EXAMPLE} -o
  ${WORK_DIR}/library_usage_pc ${libs})
check_example(${WORK_DIR}/library_usage_pc ${WORK_DIR}/out-pkgconfig)
