# The version header, the install, the uninstall and the Debian package.
# Included at the end of the top CMakeLists.txt, once every target exists.
include(GNUInstallDirs)

# ---- the version: --version of every program -------------------------------------------
# The header is rewritten at every build when the commit has moved (or the
# tree has uncommitted changes), and only then, so nothing else rebuilds.
set(TAVRO_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/tavro_version.h)
add_custom_target(tavro_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${TAVRO_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/version.cmake
  BYPRODUCTS ${TAVRO_VERSION_HEADER}
  COMMENT "" VERBATIM)
set(TAVRO_PROGRAMS tavro tavro-as tavro-dis tavro-disk)
foreach(t tavro_host ${TAVRO_PROGRAMS} tavro_asm tavro_disk)
  if(TARGET ${t})
    target_include_directories(${t} PUBLIC ${CMAKE_BINARY_DIR}/generated)
    add_dependencies(${t} tavro_version)
  endif()
endforeach()

# ---- make install / make uninstall ----------------------------------------------------------
# The programs, their manual pages, the monitor image the build makes (as
# share/tavro/monitor.img, where an installed tavro looks for it) and the
# documentation.
foreach(t ${TAVRO_PROGRAMS})
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
file(GLOB TAVRO_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${TAVRO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET guest_image)
  install(FILES ${CMAKE_BINARY_DIR}/guest/image.bin DESTINATION ${CMAKE_INSTALL_DATADIR}/tavro
          RENAME monitor.img)
endif()
file(GLOB TAVRO_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TAVRO_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Removes what the last install put in place (its list is install_manifest.txt
# in the build directory), under the same DESTDIR.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# ---- make deb: a Debian package by CPack -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TAVRO developers <tavro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of a small PDP-11-family minicomputer, with its tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A desktop emulator of a 16-bit minicomputer with a character terminal window,\nfour serial lines, a line clock and an RK11-style disk, with an assembler,\na disassembler and a disk-image tool, and a bootable monitor image.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # libsdl1.2debian, libx11-6, libc6 from the programs themselves
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/deb)
include(CPack)
