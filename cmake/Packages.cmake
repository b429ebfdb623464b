# SPDX-License-Identifier: Apache-2.0
# The Debian packages, made by CPack's DEB generator from the install
# components (cmake/Install.cmake): libhwgatek-jni for this tree's Debian
# architecture, and, from the tree that builds the jar, libhwgatek-java.
#   cpack --config <tree>/CPackConfig.cmake -B <folder>
# Control file, md5sums, sizes, modes and owners are CPack's; dates come from
# SOURCE_DATE_EPOCH when it is set, else from the one the tree was configured
# with (cmake/Install.cmake: the last commit's).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hwgatek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL jni)
if(TARGET hwgatek_jar)
  list(APPEND CPACK_COMPONENTS_ALL java)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HWGATEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION java)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_JNI_PACKAGE_NAME libhwgatek-jni)
set(CPACK_DEBIAN_JNI_PACKAGE_ARCHITECTURE ${HWGATEK_PLATFORM_${HWGATEK_TARGET}_DEBIAN})
# Multi-Arch: same lets the i386 and amd64 libraries be installed together.
# CPack of CMake 3.25 (Debian 12's) has no setting for the field; it writes
# each field's value as given, so the field rides on the line of Section.
set(CPACK_DEBIAN_JNI_PACKAGE_SECTION "java\nMulti-Arch: same")
set(CPACK_DEBIAN_JNI_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_JNI_DESCRIPTION "native port I/O library for hwGateK (JNI)
libhwGateK gives Java programs byte reads and writes of x86 I/O ports
through the port device, and readings of the Q7460 analog board. This
package holds the native library for the class Tavex.srv.hwGateK of the
package libhwgatek-java, in the folder the JVM looks in by default.")

set(CPACK_DEBIAN_JAVA_PACKAGE_NAME libhwgatek-java)
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS
  "libhwgatek-jni (>= ${PROJECT_VERSION}), default-jre-headless | java8-runtime-headless")
set(CPACK_DEBIAN_JAVA_DESCRIPTION "Java port I/O library hwGateK and the hwgatek command
The class Tavex.srv.hwGateK reads and writes bytes of x86 I/O ports through
the port device and reads the Q7460 analog board, with the native library
of libhwgatek-jni. The command hwgatek runs its command-line tool: inb, outb
and q7460, with a table, CSV or a timed log.")

# dpkg-shlibdeps resolves the library's dependencies for the package's
# architecture, not the host's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)
set(cpack_project "set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_JNI_PACKAGE_ARCHITECTURE})\n")
if(HWGATEK_SOURCE_DATE_EPOCH)
  string(APPEND cpack_project "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
    "  set(ENV{SOURCE_DATE_EPOCH} ${HWGATEK_SOURCE_DATE_EPOCH})\nendif()\n")
endif()
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "${cpack_project}")
include(CPack)
