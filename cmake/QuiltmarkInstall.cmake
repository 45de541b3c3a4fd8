include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quiltmark DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/quiltmark/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quiltmark)
# The public library is static; its internal layers are installed beside it so that
# linking quiltmark::quiltmark pulls them in.
install(TARGETS quiltmark quiltmark_renderer quiltmark_engine quiltmark_util
  EXPORT quiltmarkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quiltmarkTargets NAMESPACE quiltmark:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quiltmarkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quiltmarkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quiltmarkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quiltmarkConfig.cmake ${PROJECT_BINARY_DIR}/quiltmarkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quiltmark)

# The .pc file finds its prefix from its own place, so that an install with
# `cmake --install --prefix <dir>` (or a moved tree) still points at the right files.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUILTMARK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." _qm_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(QUILTMARK_PC_PREFIX "\${pcfiledir}/${_qm_pc_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quiltmark.pc.in ${PROJECT_BINARY_DIR}/quiltmark.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quiltmark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET quiltmark_cli)
  install(TARGETS quiltmark_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page and the shell completions (written by src/cli), where man, bash-completion,
  # zsh's compinit and fish look for them under the prefix.
  set(QUILTMARK_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE STRING "Where the bash completion is installed")
  set(QUILTMARK_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where the zsh completion is installed")
  set(QUILTMARK_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d"
    CACHE STRING "Where the fish completion is installed")
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.bash DESTINATION ${QUILTMARK_BASH_COMPLETION_DIR}
    RENAME quiltmark)
  install(FILES ${QUILTMARK_DOCS_DIR}/_quiltmark DESTINATION ${QUILTMARK_ZSH_COMPLETION_DIR})
  install(FILES ${QUILTMARK_DOCS_DIR}/quiltmark.fish DESTINATION ${QUILTMARK_FISH_COMPLETION_DIR})
endif()
