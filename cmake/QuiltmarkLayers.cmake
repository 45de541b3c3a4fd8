# The layers of src/: every folder is one static library of our own, compiled once, whose
# target_link_libraries names the layers below it and nothing above.
#
# A layer's headers are included by their path under src/ ("engine/model/color.hpp"), but no
# target is given src/ itself: each target's include root is a folder of its own in the build
# tree that holds only a link to the target's folder. So a layer reaches its own headers and
# those of the targets it links, and an include that runs upwards, or sideways into a folder it
# does not link, fails to compile.

set(QUILTMARK_INCLUDE_ROOTS "${PROJECT_BINARY_DIR}/include-roots")

# Makes `root`/`name` a link to `path`.
function(_quiltmark_link_into root name path)
  get_filename_component(_parent "${root}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  file(CREATE_LINK "${path}" "${root}/${name}" SYMBOLIC)
endfunction()

# quiltmark_layer(<target> FOLDER <folder under src/> SOURCES <files> [HEADERS_ONLY <headers>])
#
# Adds the static library <target> from SOURCES (paths relative to the calling folder), whose
# include root offers the folder's headers under "<folder>/". With HEADERS_ONLY, the root
# offers just those headers of the folder (for a folder whose subfolders are targets of their
# own).
function(quiltmark_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;HEADERS_ONLY")
  add_library(${target} STATIC ${arg_SOURCES})
  set(_root "${QUILTMARK_INCLUDE_ROOTS}/${target}")
  file(REMOVE_RECURSE "${_root}")
  if(arg_HEADERS_ONLY)
    foreach(_header IN LISTS arg_HEADERS_ONLY)
      _quiltmark_link_into("${_root}" "${arg_FOLDER}/${_header}"
        "${PROJECT_SOURCE_DIR}/src/${arg_FOLDER}/${_header}")
    endforeach()
  else()
    _quiltmark_link_into("${_root}" "${arg_FOLDER}" "${PROJECT_SOURCE_DIR}/src/${arg_FOLDER}")
  endif()
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${_root}>")
  target_compile_features(${target} PUBLIC cxx_std_23)
  # Hidden outside the installed library but for its public API, marked QUILTMARK_API.
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  quiltmark_target_defaults(${target})
endfunction()

# The public headers that every layer may use, since they name nothing of the library above
# them: errors, cancellation, the defaults and the export mark. The layers below the library
# see these alone; the library and what is above it see all of include/.
function(quiltmark_vocabulary target)
  add_library(${target} INTERFACE)
  set(_root "${QUILTMARK_INCLUDE_ROOTS}/${target}")
  file(REMOVE_RECURSE "${_root}")
  foreach(_header IN LISTS ARGN)
    _quiltmark_link_into("${_root}" "quiltmark/${_header}"
      "${PROJECT_SOURCE_DIR}/include/quiltmark/${_header}")
  endforeach()
  target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${_root}>")
endfunction()
