# Installation (cmake --install, and what cpack packs): the program, its manual page, and the
# README and the licence as its documentation. On Windows the program, the README and the licence
# lie side by side, as a zip holds them. The manual page and the Debian changelog go in gzipped as
# Debian gzips them: no name or time inside (-n), so that two builds give the same bytes.
include(GNUInstallDirs)
if(MaticePlatform STREQUAL "win32")
  install(TARGETS matice RUNTIME DESTINATION .)
  install(FILES README.md LICENSE ${MaticeNotices} DESTINATION .)
else()
  foreach(Page doc/matice.1 doc/debian/changelog)
    get_filename_component(Name ${Page} NAME)
    execute_process(COMMAND gzip -n -9 -c INPUT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/${Page}
                    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/${Name}.gz RESULT_VARIABLE Gzipped)
    if(NOT Gzipped EQUAL 0)
      message(FATAL_ERROR "gzip could not compress ${Page}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${Page})
  endforeach()
  install(TARGETS matice RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/matice.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The notices of what a static build links in (cmake/notices.cmake), in the tarball.
  install(FILES ${MaticeNotices} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's names: the licence with the documentation, in its machine-readable form too, and the
  # changelog of a package that is its own upstream. The RPM leaves these out (component debian).
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)
  install(FILES doc/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian)
  # Systems that use RPM keep licences apart from the documentation; only the RPM puts it there.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/matice COMPONENT rpm
          EXCLUDE_FROM_ALL)
endif()
