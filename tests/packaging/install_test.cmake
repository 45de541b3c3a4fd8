# Run by CTest with -P; see CMakeLists.txt for the variables it receives.
#
# Installs the build into a fresh prefix, checks that both libraries are there (the shared one
# named by its ABI version and exporting only the public API, the static one beside it), and
# builds every example against each: through find_package, and through pkg-config with the
# very command lines of the README, which are read from it.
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
  run("running ${exe}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${exe} ${outdir})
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

# Whether the program was linked with the shared library (`shared`) or the static one.
function(check_linked exe kind)
  run("reading what ${exe} needs" ${READELF} -d ${exe})
  if(kind STREQUAL "shared" AND NOT LAST_OUTPUT MATCHES "NEEDED[^\n]*libquiltmark\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "${exe} does not need libquiltmark.so.${SOVERSION}:\n${LAST_OUTPUT}")
  endif()
  if(kind STREQUAL "static" AND LAST_OUTPUT MATCHES "libquiltmark")
    message(FATAL_ERROR "${exe} needs the shared library, not linked statically:\n${LAST_OUTPUT}")
  endif()
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed to check quiltmark.pc")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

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
file(GLOB libs ${prefix}/lib*/libquiltmark.*)
list(GET libs 0 first_lib)
get_filename_component(libdir ${first_lib} DIRECTORY)
set(shared_lib ${libdir}/libquiltmark.so.${SOVERSION})
if(NOT EXISTS ${shared_lib} OR NOT EXISTS ${libdir}/libquiltmark.a
   OR NOT EXISTS ${libdir}/libquiltmark.so)
  message(FATAL_ERROR "expected libquiltmark.so, libquiltmark.so.${SOVERSION} and libquiltmark.a: ${libs}")
endif()
# Named by its ABI version; only the public API is visible.
run("reading the library's name" ${READELF} -d ${shared_lib})
if(NOT LAST_OUTPUT MATCHES "SONAME[^\n]*libquiltmark\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "unexpected SONAME:\n${LAST_OUTPUT}")
endif()
run("listing the library's symbols" ${NM} -D -C --defined-only ${shared_lib})
if(NOT LAST_OUTPUT MATCHES "quiltmark::Generator::Generate")
  message(FATAL_ERROR "the public API is not exported:\n${LAST_OUTPUT}")
endif()
if(LAST_OUTPUT MATCHES "[0-9a-f]+ [A-Za-z] quiltmark::(engine|renderer|util)::")
  message(FATAL_ERROR "internal names are exported:\n${LAST_OUTPUT}")
endif()

# find_package(quiltmark CONFIG) from a separate project: every example, against each library.
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DEXAMPLES_DIR=${EXAMPLES_DIR})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
foreach(kind shared static)
  check_linked(${WORK_DIR}/consumer/library_usage_${kind} ${kind})
  check_example(${WORK_DIR}/consumer/library_usage_${kind} ${WORK_DIR}/out-cmake-${kind})
  run("running the model example" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
    ${WORK_DIR}/consumer/model_${kind})
endforeach()

# pkg-config: the README's two command lines, as they stand there, over the library example as
# app.cpp. The compiler they call is this build's (with its sanitizer flags), as `c++` on PATH.
file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "\nc\\+\\+ -std=c\\+\\+23 [^\n]*pkg-config[^\n]*" lines "${readme}")
list(LENGTH lines count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two pkg-config command lines in README.md, found ${count}")
endif()
find_file(pc_file quiltmark.pc PATHS ${libdir}/pkgconfig NO_DEFAULT_PATH NO_CACHE)
if(NOT pc_file)
  message(FATAL_ERROR "install did not place quiltmark.pc")
endif()
set(work ${WORK_DIR}/pkgconfig)
file(MAKE_DIRECTORY ${work}/bin)
file(WRITE ${work}/bin/c++ "#!/bin/sh\nexec \"${CXX}\" ${EXTRA_FLAGS} \"$@\"\n")
file(CHMOD ${work}/bin/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure_file(${EXAMPLES_DIR}/library_usage.cpp ${work}/app.cpp COPYONLY)
run("pkg-config --cflags" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
  ${PKG_CONFIG} --cflags quiltmark)
if(LAST_OUTPUT MATCHES "-std=|libpng")
  message(FATAL_ERROR "quiltmark.pc sets flags that are not its own: ${LAST_OUTPUT}")
endif()
set(kinds shared static)
foreach(line IN LISTS lines)
  list(POP_FRONT kinds kind)
  string(STRIP "${line}" line)
  file(REMOVE ${work}/a.out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${work}/bin:$ENV{PATH}"
      PKG_CONFIG_PATH=${libdir}/pkgconfig sh -c "${line}"
    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${work}/a.out)
    message(FATAL_ERROR "the README's line failed (${rc}):\n${line}\n${out}\n${err}")
  endif()
  file(RENAME ${work}/a.out ${work}/app_${kind})
  check_linked(${work}/app_${kind} ${kind})
  check_example(${work}/app_${kind} ${work}/out-pkgconfig-${kind})
endforeach()

# Every installed header compiles on its own, warning-free.
file(GLOB headers ${prefix}/include/quiltmark/*.hpp)
foreach(h IN LISTS headers)
  get_filename_component(name ${h} NAME)
  file(WRITE ${WORK_DIR}/alone_${name}.cpp "#include <quiltmark/${name}>\n")
  run("compiling ${name} alone" ${CXX} -std=c++23 -Wall -Wextra -Wpedantic -Werror
    -I${prefix}/include -c ${WORK_DIR}/alone_${name}.cpp -o ${WORK_DIR}/alone_${name}.o)
endforeach()

# A compiler without std::expected is told so by the headers.
file(WRITE ${WORK_DIR}/old_standard.cpp "#include <quiltmark/quiltmark.hpp>\nint main() {}\n")
execute_process(COMMAND ${CXX} -std=c++20 -I${prefix}/include
  -c ${WORK_DIR}/old_standard.cpp -o ${WORK_DIR}/old_standard.o
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0 OR NOT err MATCHES "quiltmark needs C\\+\\+23 with std::expected")
  message(FATAL_ERROR "compiling without C++23 did not stop with the headers' message:\n${err}")
endif()
