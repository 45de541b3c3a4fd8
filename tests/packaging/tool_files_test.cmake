# Run by CTest with -P: installs the build into a fresh prefix and checks that the tool, its
# manual page and its shell completions land where man, bash-completion, zsh and fish look,
# that the manual reads cleanly through man, and that each completion file is the script the
# installed tool prints.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
  set(LAST_ERROR "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
file(MAKE_DIRECTORY ${WORK_DIR}/home)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(tool ${prefix}/bin/quiltmark)
set(page ${prefix}/share/man/man1/quiltmark.1)
foreach(f ${tool} ${page})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "install did not place ${f}")
  endif()
endforeach()

foreach(entry "bash:share/bash-completion/completions/quiltmark"
              "zsh:share/zsh/site-functions/_quiltmark"
              "fish:share/fish/vendor_completions.d/quiltmark.fish")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 shell)
  list(GET entry 1 file)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "install did not place ${file}")
  endif()
  run("quiltmark completion ${shell}" ${CMAKE_COMMAND} -E env HOME=${WORK_DIR}/home
    ${tool} completion ${shell})
  file(READ ${prefix}/${file} installed)
  if(NOT installed STREQUAL LAST_OUTPUT)
    message(FATAL_ERROR "${file} is not what `quiltmark completion ${shell}` prints")
  endif()
endforeach()

run("man -l" ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=100 MANPAGER=cat PAGER=cat
  ${MAN} --warnings -l ${page})
if(NOT LAST_ERROR STREQUAL "")
  message(FATAL_ERROR "man warned about the installed page:\n${LAST_ERROR}")
endif()
foreach(text "quiltmark - Generate identicons from any input string" "COMMANDS" "EXIT STATUS"
             "--output-dir" "QUILTMARK_PNG_SUPERSAMPLING")
  string(FIND "${LAST_OUTPUT}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed page lacks \"${text}\":\n${LAST_OUTPUT}")
  endif()
endforeach()
