# The RPM's own fields (cpack's RPM generator), for every build but win32: cmake/cpack.cmake makes
# an RPM beside the .deb where rpmbuild is installed (cpack -G RPM makes one of any build). rpmbuild
# reads cmake/rpm.spec.in as cpack fills it in, the changelog is written from Debian's
# (cmake/rpm_changelog.cmake), and cpack gives its files the commit's time
# (cmake/rpm_file_times.cmake).
if(MaticePlatform STREQUAL "win32")
  return()
endif()
# The RPM, named as RPMs are (matice-1.0.0-1.x86_64.rpm). rpm works out its Requires from the
# program itself. It holds the licence where RPM-based systems keep licences, and none of
# Debian's files (cmake/package_time.cmake chooses its install components).
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# RPM's summary starts with a capital letter, Debian's synopsis does not.
string(SUBSTRING ${CPACK_PACKAGE_DESCRIPTION_SUMMARY} 0 1 First)
string(SUBSTRING ${CPACK_PACKAGE_DESCRIPTION_SUMMARY} 1 -1 Rest)
string(TOUPPER ${First} First)
set(CPACK_RPM_PACKAGE_SUMMARY "${First}${Rest}")
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RPM_PACKAGE_URL ${MATICE_HOMEPAGE})
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${MaticeProcessor})
set(CPACK_RPM_PACKAGE_RELEASE 1)
# Installed where its files say, under /usr, not relocatable; and no Group tag (cpack's own spec
# always writes one, so cmake/rpm.spec.in is that spec without it).
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_USER_BINARY_SPECFILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/rpm.spec.in)
include(cmake/rpm_changelog.cmake)
matice_rpm_changelog(${CMAKE_CURRENT_SOURCE_DIR}/doc/debian/changelog
                     ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog ${CPACK_RPM_PACKAGE_RELEASE})
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/matice/LICENSE")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
    /usr/share/licenses)
# Two builds of one commit give the same RPM: the files' and the build's time are
# SOURCE_DATE_EPOCH, and no host name is recorded. The files go in as cpack installed them, as
# in the .deb: rpm's own stripping (which takes the notes out of the program too) and
# compressing are left out, and it adds no links by build ID beside the program.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${MATICE_MAINTAINER}
%define __os_install_post %{nil}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none")
