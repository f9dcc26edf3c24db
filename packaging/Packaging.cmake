# Installing the host as a Linux service: the binary, the manual page, the
# systemd unit, the documentation with an example boot
# directory, and the Debian package that CPack makes from the same rules.
# Every path is relative to the install prefix, so --prefix and DESTDIR
# decide where everything goes. The unit's paths of the running system
# (/var/lib/ferngate, /etc/ferngate) are systemd's and Debian's own.
include(GNUInstallDirs)

set(FERNGATE_SYSTEMD_UNIT_DIR "lib/systemd/system"
    CACHE STRING "where the systemd unit goes, relative to the install prefix")
set(FERNGATE_MAINTAINER "Ferngate Plus maintainers <maintainers@users.noreply.c-seed-d406285a.example>"
    CACHE STRING "the maintainer named in the Debian package and its changelog")

set(fg_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(fg_doc ${CMAKE_INSTALL_DOCDIR})
set(fg_examples ${fg_doc}/examples)

# Manual pages and the changelog are installed compressed, as Debian has them
# (gzip -9n: no name or time stamp inside, so the package is reproducible).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(fg_date_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE fg_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE fg_git_rc ERROR_QUIET)
  if(NOT fg_git_rc EQUAL 0 OR fg_date_epoch STREQUAL "")
    set(fg_date_epoch 0)
  endif()
endif()
execute_process(COMMAND date -u -R -d @${fg_date_epoch}
                OUTPUT_VARIABLE FERNGATE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${fg_pkg}/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

set(fg_gz_outputs)
foreach(src ${fg_pkg}/ferngate.8 ${CMAKE_BINARY_DIR}/packaging/changelog)
  get_filename_component(n ${src} NAME)
  set(out ${CMAKE_BINARY_DIR}/packaging/${n}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${src} ${out}
                     DEPENDS ${src} VERBATIM)
  list(APPEND fg_gz_outputs ${out})
endforeach()
add_custom_target(fg_packaging_files ALL DEPENDS ${fg_gz_outputs})

install(TARGETS ferngate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/ferngate.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# The unit names the binary by its installed path, which is known only when
# installing (cmake --install --prefix, and CPack's own prefix).
install(CODE "
  set(FERNGATE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(FERNGATE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  endif()
  configure_file(\"${fg_pkg}/ferngate@.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/unit/ferngate@.service\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/packaging/unit/ferngate@.service
        DESTINATION ${FERNGATE_SYSTEMD_UNIT_DIR})

# The README as installed: docs/ lies beside it there, so its links to
# docs/NAME.md lead to NAME.md, and a link to a file of the source tree that
# is not installed becomes the file's name (packaging/installed-readme.cmake).
set(fg_readme ${CMAKE_BINARY_DIR}/packaging/README.md)
add_custom_command(OUTPUT ${fg_readme}
                   COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${fg_readme}
                           -P ${fg_pkg}/installed-readme.cmake
                   DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${fg_pkg}/installed-readme.cmake VERBATIM)
add_custom_target(fg_installed_readme ALL DEPENDS ${fg_readme})

# The documentation, and the example boot directory: display files of its
# own, the ZMODEM batch files of the demonstration, a configuration that
# explains every keyword and holds no account (the host does not start until
# the SysOp writes one) and a remote shell that is switched off; beside it
# the options file of a line for the unit.
install(FILES ${fg_readme} docs/configuration.md docs/serial-line.md docs/virtual-modem.md
              ${fg_pkg}/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
              ${fg_pkg}/examples/line1.conf
        DESTINATION ${fg_doc})
install(FILES ${fg_pkg}/examples/FERNGATE.CFG ${fg_pkg}/examples/FERNGATE.WEL
              ${fg_pkg}/examples/FERNGATE.BUL ${fg_pkg}/examples/FERNGATE.BYE
              demo/ZMSEND.BAT demo/ZMRECV.BAT
        DESTINATION ${fg_examples})
install(FILES ${fg_pkg}/examples/FILES/README.TXT ${fg_pkg}/examples/FILES/FGREMOTE.BAT
        DESTINATION ${fg_examples}/FILES)
# The fail2ban filter and jail for the journal's failed logons and hold-offs,
# laid out as under /etc/fail2ban.
install(FILES ${fg_pkg}/fail2ban/filter.d/ferngate.conf DESTINATION ${fg_examples}/fail2ban/filter.d)
install(FILES ${fg_pkg}/fail2ban/jail.d/ferngate.conf DESTINATION ${fg_examples}/fail2ban/jail.d)

# cpack -G DEB: the run-time dependencies come from the shared libraries the
# binary links (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME ferngate)
set(CPACK_PACKAGE_VENDOR "Ferngate Plus")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-line dial-in host (BBS)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FERNGATE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS node-xterm)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS lrzsz)
# CPack puts the summary above this text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ferngate Plus answers calls on one line: a Hayes modem or an ISDN terminal
adapter on a serial port, or its built-in virtual modem, where a telnet, SSH
or web browser connection is the call. Callers log on by name and password
and use a one-letter menu: XMODEM and external-protocol transfers, text
files, personal and public mail, a chat with the SysOp and a remote shell.
Every call is recorded in an activity log; at a set time the host can call
another host and exchange files by script.
.
The systemd unit ferngate@.service runs one host per line.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${fg_pkg}/debian/postinst ${fg_pkg}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The installed tree: installed into a temporary DESTDIR, the manual page and
# the unit checked, the installed host called once (scripts/check-install).
if(FERNGATE_TESTS)
  add_test(NAME install_tree
           COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-install --tree ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 120)
endif()
