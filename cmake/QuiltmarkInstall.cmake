include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Component "library": the headers, libquiltmark, and what finds it (CMake package, pkg-config).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quiltmark DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library)
install(FILES ${PROJECT_BINARY_DIR}/include/quiltmark/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quiltmark COMPONENT library)
install(TARGETS quiltmark
  EXPORT quiltmarkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT library)
install(EXPORT quiltmarkTargets NAMESPACE quiltmark:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark
  COMPONENT library)
# The static library in an export set of its own, which the package file loads only where its
# dependencies are found: a user of the shared library needs none of their -dev packages.
install(TARGETS quiltmark_static
  EXPORT quiltmarkStaticTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(EXPORT quiltmarkStaticTargets NAMESPACE quiltmark::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark COMPONENT library)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quiltmarkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quiltmarkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quiltmarkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quiltmarkConfig.cmake ${PROJECT_BINARY_DIR}/quiltmarkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark COMPONENT library)

# The .pc file finds its prefix from its own place, so that an install with
# `cmake --install --prefix <dir>` (or a moved tree) still points at the right files.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUILTMARK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." _qm_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(QUILTMARK_PC_PREFIX "\${pcfiledir}/${_qm_pc_up}")
endif()
# libpng is named by its library, not required as a package: its .pc file would add its
# include directory to every user's flags, which no header of ours needs.
get_filename_component(_qm_png_name "${PNG_LIBRARY_RELEASE}" NAME_WE)
if(NOT _qm_png_name)
  get_filename_component(_qm_png_name "${PNG_LIBRARY}" NAME_WE)
endif()
string(REGEX REPLACE "^lib" "-l" QUILTMARK_PC_PNG_LIBS "${_qm_png_name}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quiltmark.pc.in ${PROJECT_BINARY_DIR}/quiltmark.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quiltmark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT library)

# Component "tool": the program, its manual page and its shell completions.
if(TARGET quiltmark_cli)
  install(TARGETS quiltmark_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # The manual page and the shell completions (written by src/tool), where man, bash-completion,
  # zsh's compinit and fish look for them under the prefix.
  set(QUILTMARK_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE STRING "Where the bash completion is installed")
  set(QUILTMARK_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where the zsh completion is installed")
  set(QUILTMARK_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d"
    CACHE STRING "Where the fish completion is installed")
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tool)
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.bash DESTINATION ${QUILTMARK_BASH_COMPLETION_DIR}
    RENAME quiltmark COMPONENT tool)
  install(FILES ${QUILTMARK_DOCS_DIR}/_quiltmark DESTINATION ${QUILTMARK_ZSH_COMPLETION_DIR}
    COMPONENT tool)
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.fish DESTINATION ${QUILTMARK_FISH_COMPLETION_DIR}
    COMPONENT tool)
endif()
