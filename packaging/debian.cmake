# The five Debian packages that `cpack -G DEB` makes of the install rules
# (packaging/install.cmake), one per install component:
#   kestrum_<version>_amd64.deb, kestrum-sim_..., libkestrum0_..., libkestrum-dev_...,
#   python3-kestrum_<version>_all.deb
# `apt install ./*kestrum*_<version>_*.deb` installs them together.
set(KESTRUM_CONTROL_DIR ${CMAKE_BINARY_DIR}/packaging/control)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrum developers <dev@kestrum.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KESTRUM_DEBIAN_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE kestrum)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

foreach(package ${KESTRUM_DEBIAN_PACKAGES})
  string(TOUPPER ${package} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  # The first line is the summary.
  file(READ ${KESTRUM_PACKAGING_DIR}/${package}.description CPACK_DEBIAN_${COMPONENT}_DESCRIPTION)
endforeach()

# The programs' and libraries' Depends come from dpkg-shlibdeps. libpcap is
# loaded for Ethernet ports alone: recommended.
set(CPACK_DEBIAN_KESTRUM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_KESTRUM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_KESTRUM_PACKAGE_RECOMMENDS libpcap0.8)
set(CPACK_DEBIAN_KESTRUM_PACKAGE_SUGGESTS "kestrum-sim, tshark")

set(CPACK_DEBIAN_KESTRUM-SIM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_KESTRUM-SIM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_KESTRUM-SIM_PACKAGE_SUGGESTS kestrum)

# libkestrum0: its shlibs and symbols files and the ldconfig trigger. Its
# Depends come from dpkg-shlibdeps too, run by packaging/cpack_options.cmake:
# CPack's own run would also write ldconfig calls into maintainer scripts,
# which the trigger makes needless.
set(CPACK_DEBIAN_LIBKESTRUM0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBKESTRUM0_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBKESTRUM0_PACKAGE_RECOMMENDS libpcap0.8)
file(WRITE ${KESTRUM_CONTROL_DIR}/libkestrum0/shlibs "libkestrum 0 libkestrum0 (>= ${PROJECT_VERSION})\n")
configure_file(${KESTRUM_PACKAGING_DIR}/libkestrum0.symbols ${KESTRUM_CONTROL_DIR}/libkestrum0/symbols COPYONLY)
configure_file(${KESTRUM_PACKAGING_DIR}/libkestrum0.triggers ${KESTRUM_CONTROL_DIR}/libkestrum0/triggers COPYONLY)
set(CPACK_DEBIAN_LIBKESTRUM0_PACKAGE_CONTROL_EXTRA
    ${KESTRUM_CONTROL_DIR}/libkestrum0/shlibs ${KESTRUM_CONTROL_DIR}/libkestrum0/symbols
    ${KESTRUM_CONTROL_DIR}/libkestrum0/triggers)
file(GENERATE OUTPUT ${KESTRUM_CONTROL_DIR}/cpack_options.cmake
     INPUT ${KESTRUM_PACKAGING_DIR}/cpack_options.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${KESTRUM_CONTROL_DIR}/cpack_options.cmake)

set(CPACK_DEBIAN_LIBKESTRUM-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBKESTRUM-DEV_PACKAGE_DEPENDS "libkestrum0 (= ${PROJECT_VERSION})")

# python3-kestrum: pure Python, byte-compiled at install as dh_python3's
# packages are (postinst, prerm); it finds libkestrum.so.0 through the loader.
set(CPACK_DEBIAN_PYTHON3-KESTRUM_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-KESTRUM_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-KESTRUM_PACKAGE_DEPENDS "python3:any, libkestrum0 (>= ${PROJECT_VERSION})")
foreach(script postinst prerm)
  configure_file(${KESTRUM_PACKAGING_DIR}/python3-kestrum.${script} ${KESTRUM_CONTROL_DIR}/python3-kestrum/${script}
                 COPYONLY)
  list(APPEND CPACK_DEBIAN_PYTHON3-KESTRUM_PACKAGE_CONTROL_EXTRA ${KESTRUM_CONTROL_DIR}/python3-kestrum/${script})
endforeach()

include(CPack)
