# Run by CTest with -P; see CMakeLists.txt for the variables it receives.
#
# Installs the library twice, once of each kind: the build under test as it is configured, and
# a build of the library alone of the other kind (static or shared). Against each installed
# package it builds every example, through find_package and through pkg-config, and runs the
# library example.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# The example prints what it did; every build must behave the same.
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

# Checks one installed package, whose library is of the kind `kind`.
function(check_package prefix kind work)
  foreach(f include/quiltmark/quiltmark.hpp include/quiltmark/generator.hpp
            include/quiltmark/version.hpp include/quiltmark/export.hpp)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "install did not place ${f}")
    endif()
  endforeach()
  file(GLOB_RECURSE internal ${prefix}/include/*/engine/* ${prefix}/include/*/renderer/*
    ${prefix}/lib*/libquiltmark_*)
  if(internal)
    message(FATAL_ERROR "internal headers or layer libraries were installed: ${internal}")
  endif()
  file(GLOB_RECURSE libs ${prefix}/lib*/libquiltmark.*)
  set(shared_lib "")
  foreach(l IN LISTS libs)
    if(l MATCHES "\\.so\\.[0-9]+$")
      set(shared_lib ${l})
    endif()
  endforeach()
  if(kind STREQUAL "shared")
    if(NOT shared_lib)
      message(FATAL_ERROR "no libquiltmark.so.<major> in ${libs}")
    endif()
    # Named by its major version; only the public API is visible.
    run("reading the library's name" ${READELF} -d ${shared_lib})
    if(NOT LAST_OUTPUT MATCHES "SONAME.*libquiltmark\\.so\\.${MAJOR}")
      message(FATAL_ERROR "unexpected SONAME:\n${LAST_OUTPUT}")
    endif()
    run("listing the library's symbols" ${NM} -D -C --defined-only ${shared_lib})
    if(NOT LAST_OUTPUT MATCHES "quiltmark::Generator::Generate")
      message(FATAL_ERROR "the public API is not exported:\n${LAST_OUTPUT}")
    endif()
    if(LAST_OUTPUT MATCHES "[0-9a-f]+ [A-Za-z] quiltmark::(engine|renderer|util)::")
      message(FATAL_ERROR "internal names are exported:\n${LAST_OUTPUT}")
    endif()
  elseif(shared_lib OR NOT libs MATCHES "libquiltmark\\.a")
    message(FATAL_ERROR "expected the static libquiltmark.a alone: ${libs}")
  endif()

  # find_package(quiltmark CONFIG) from a separate project: every example.
  run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/consumer
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DEXAMPLES_DIR=${EXAMPLES_DIR})
  run("building the consumer" ${CMAKE_COMMAND} --build ${work}/consumer)
  check_example(${work}/consumer/library_usage ${work}/out-cmake)
  run("running the model example" ${work}/consumer/model)

  # pkg-config with a direct compiler call; a static library brings its private requirements.
  find_file(pc_file quiltmark.pc PATHS ${prefix} PATH_SUFFIXES lib/pkgconfig lib64/pkgconfig
    NO_DEFAULT_PATH NO_CACHE)
  if(NOT pc_file)
    message(FATAL_ERROR "install did not place quiltmark.pc")
  endif()
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run("pkg-config --cflags" ${PKG_CONFIG} --cflags quiltmark)
  string(STRIP "${LAST_OUTPUT}" cflags)
  if(cflags MATCHES "-std=|libpng")
    message(FATAL_ERROR "quiltmark.pc sets flags that are not its own: ${cflags}")
  endif()
  if(kind STREQUAL "static")
    run("pkg-config --libs" ${PKG_CONFIG} --static --libs quiltmark)
  else()
    run("pkg-config --libs" ${PKG_CONFIG} --libs quiltmark)
  endif()
  string(STRIP "${LAST_OUTPUT}" libs)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  get_filename_component(libdir ${pc_dir} DIRECTORY)
  run("compiling with pkg-config flags" ${CXX} -std=c++23 ${extra} ${cflags}
    ${EXAMPLES_DIR}/library_usage.cpp -o ${work}/library_usage_pc ${libs} -Wl,-rpath,${libdir})
  check_example(${work}/library_usage_pc ${work}/out-pkgconfig)
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed to check quiltmark.pc")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

# The build under test.
if(SHARED)
  set(kind shared)
  set(other static)
  set(other_shared OFF)
else()
  set(kind static)
  set(other shared)
  set(other_shared ON)
endif()
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix-${kind})
check_package(${WORK_DIR}/prefix-${kind} ${kind} ${WORK_DIR}/${kind})

# The library alone, of the other kind.
run("configuring a ${other} library" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build-${other}
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
  -DBUILD_SHARED_LIBS=${other_shared} -DQUILTMARK_SANITIZE=${SANITIZE}
  -DQUILTMARK_BUILD_TESTS=OFF -DQUILTMARK_BUILD_BENCH=OFF)
run("building a ${other} library" ${CMAKE_COMMAND} --build ${WORK_DIR}/build-${other}
  --target quiltmark --parallel)
run("installing a ${other} library" ${CMAKE_COMMAND} --install ${WORK_DIR}/build-${other}
  --prefix ${WORK_DIR}/prefix-${other} --component library)
check_package(${WORK_DIR}/prefix-${other} ${other} ${WORK_DIR}/${other})

# Every installed header compiles on its own, warning-free.
file(GLOB headers ${WORK_DIR}/prefix-${kind}/include/quiltmark/*.hpp)
foreach(h IN LISTS headers)
  get_filename_component(name ${h} NAME)
  file(WRITE ${WORK_DIR}/alone_${name}.cpp "#include <quiltmark/${name}>\n")
  run("compiling ${name} alone" ${CXX} -std=c++23 -Wall -Wextra -Wpedantic -Werror
    -I${WORK_DIR}/prefix-${kind}/include -c ${WORK_DIR}/alone_${name}.cpp
    -o ${WORK_DIR}/alone_${name}.o)
endforeach()

# A compiler without std::expected is told so by the headers.
file(WRITE ${WORK_DIR}/old_standard.cpp "#include <quiltmark/quiltmark.hpp>\nint main() {}\n")
execute_process(COMMAND ${CXX} -std=c++20 -I${WORK_DIR}/prefix-${kind}/include
  -c ${WORK_DIR}/old_standard.cpp -o ${WORK_DIR}/old_standard.o
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0 OR NOT err MATCHES "quiltmark needs C\\+\\+23 with std::expected")
  message(FATAL_ERROR "compiling without C++23 did not stop with the headers' message:\n${err}")
endif()
