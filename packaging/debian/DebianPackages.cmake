# The two Debian packages, pylo (the daemon and its service) and kest (the desktop program),
# made by CPack's DEB generator from the install rules above: `bash scripts/package.sh`.
# Their version is the project's, the one the ELF notes and the about page show.

set(PYLO_PACKAGE_MAINTAINER "pylo and kest maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")

# The files Debian asks of every package: copyright, a changelog and a manual page, compressed
# the way dpkg expects them (gzip -9n: no name or time inside, so rebuilds are identical).
find_program(PYLO_GZIP gzip REQUIRED)
set(debian_folder ${CMAKE_CURRENT_BINARY_DIR}/debian)
string(TIMESTAMP PYLO_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PYLO_VERSION ${PROJECT_VERSION})
set(PYLO_MAINTAINER ${PYLO_PACKAGE_MAINTAINER})
function(pylo_gzipped source output)
  configure_file(${source} ${output}.plain @ONLY)
  execute_process(COMMAND ${PYLO_GZIP} -9nc ${output}.plain OUTPUT_FILE ${output}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
foreach(PYLO_PACKAGE pylo kest)
  pylo_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in
               ${debian_folder}/${PYLO_PACKAGE}/changelog.gz)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright
                ${debian_folder}/${PYLO_PACKAGE}/changelog.gz
          DESTINATION share/doc/${PYLO_PACKAGE} COMPONENT ${PYLO_PACKAGE})
endforeach()
pylo_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/debian/pylo.8.in ${debian_folder}/pylo.8.gz)
pylo_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/debian/kest.1.in ${debian_folder}/kest.1.gz)
install(FILES ${debian_folder}/pylo.8.gz DESTINATION share/man/man8 COMPONENT pylo)
install(FILES ${debian_folder}/kest.1.gz DESTINATION share/man/man1 COMPONENT kest)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pylo-kest)
set(CPACK_PACKAGE_VENDOR "澄岚软件")
set(CPACK_PACKAGE_CONTACT ${PYLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install rules then see /usr as their prefix, which the unit, the launcher and the menu
# entry name; the files go under the staging folder through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pylo kest)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Each package's description says its own summary in its first line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_PYLO_PACKAGE_NAME pylo)
# iptables puts the daemon's chain in place; groupadd and groupdel (passwd) manage its group.
set(CPACK_DEBIAN_PYLO_PACKAGE_DEPENDS "iptables, passwd")
# The maintainer scripts, under the names dpkg knows them by.
set(CPACK_DEBIAN_PYLO_PACKAGE_CONTROL_EXTRA)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/pylo.${script}
                 ${debian_folder}/pylo/${script} COPYONLY)
  list(APPEND CPACK_DEBIAN_PYLO_PACKAGE_CONTROL_EXTRA ${debian_folder}/pylo/${script})
endforeach()
set(CPACK_DEBIAN_PYLO_DESCRIPTION
    "personal firewall daemon over netfilter
pylo judges this machine's IPv4 packets by packet rules and programs' network
requests by application rules, asking the desktop program about programs it
has no rule for. It runs as the systemd service pylo_slot.service; members of
the group pylo may use its control socket /run/pylo_slot.")

set(CPACK_DEBIAN_KEST_PACKAGE_NAME kest)
set(CPACK_DEBIAN_KEST_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KEST_DESCRIPTION
    "desktop program of the pylo personal firewall
kest shows the network traffic and the programs that use the network, edits
the firewall's packet and application rules and answers the daemon's
questions about programs' first use of the network. Each user's settings,
rule files and logs are kept in ~/.local/share/kest/.")

# The kest package needs the daemon of its own version; the dependency is written when CPack
# runs, so that a version given to cpack (-D CPACK_PACKAGE_VERSION=...) holds for both.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/debian/CPackVersions.cmake)

include(CPack)
