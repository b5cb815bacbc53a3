# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it packs them: strips the program as Debian's
# own packages are stripped, symbols and the compiler's notes both.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded
                          ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
