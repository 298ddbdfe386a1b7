# What `cmake --install` puts where. Every rule names as its component the
# Debian package that `cpack -G DEB` puts it in (packaging/debian.cmake; rules
# without one land in `kestrum`):
#
#   kestrum          bin/kestrum, bin/kestrum-logdump (and the other programs of KESTRUM_TOOL_PROGRAMS)
#                    share/man/man1/ their pages (gzip)
#                    share/bash-completion/completions/kestrum, kestrum-logdump
#                    lib/<multiarch>/wireshark/plugins/kestrum.lua
#                    share/doc/kestrum/README.md, run-record.schema.json
#   kestrum-sim      bin/kestrum-sim, share/man/man1/kestrum-sim.1.gz
#                    lib/kestrum/i2c-adapter/aardvark.so   the virtual adapter, off the loader's path
#                    share/kestrum/scenarios/              kestrum-sim --scenario default
#                    share/bash-completion/completions/kestrum-sim
#                    share/doc/kestrum-sim/README.md
#   libkestrum0      lib/<multiarch>/libkestrum.so.0
#   libkestrum-dev   include/kestrum/kestrum.h, lib/<multiarch>/libkestrum.so
#                    lib/<multiarch>/pkgconfig/kestrum.pc
#                    lib/<multiarch>/cmake/kestrum/         find_package(kestrum): kestrum::kestrum
#                    share/man/man3/kestrum.3.gz
#   python3-kestrum  lib/python3/dist-packages/kestrum/ and kestrum-<version>.dist-info/
#                    (lib/python3.<minor>/dist-packages for a prefix other than /usr)
#                    bin/kestrum-report, share/man/man1/kestrum-report.1.gz
# and share/doc/<package>/copyright and changelog.gz for each of the five.
#
# kestrum-python-link, in no Debian package: a link beside the Python package
# to the installed library, so that a package installed to a prefix outside
# the loader's cache loads the library installed with it.
include(GNUInstallDirs)

set(KESTRUM_DEBIAN_PACKAGES kestrum kestrum-sim libkestrum0 libkestrum-dev python3-kestrum)
set(KESTRUM_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KESTRUM_GENERATED_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KESTRUM_LIBRARY_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(KESTRUM_LIBRARY_DIR lib)
endif()

# ---- The programs of the `kestrum` package and their section 1 pages -------
# A new program for users joins these two lists: its target and its page in
# doc/man/. (package_test.sh lists the package's files.)
set(KESTRUM_TOOL_PROGRAMS kestrum kestrum-logdump)
set(KESTRUM_TOOL_MAN_PAGES kestrum.1 kestrum-logdump.1)
if(TARGET kestrum-mkimage)
  list(APPEND KESTRUM_TOOL_PROGRAMS kestrum-mkimage)
  list(APPEND KESTRUM_TOOL_MAN_PAGES kestrum-mkimage.1)
endif()
# -----------------------------------------------------------------------------

install(TARGETS ${KESTRUM_TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrum)
install(TARGETS kestrum-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrum-sim)
# Never beside kestrum and never where the loader looks: only a
# LD_LIBRARY_PATH naming this folder (as the simulator's ready line does) loads it.
install(TARGETS kestrum_virtual_adapter LIBRARY DESTINATION lib/kestrum/i2c-adapter COMPONENT kestrum-sim)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/scenarios
        COMPONENT kestrum-sim FILES_MATCHING PATTERN "*.json")

# Man pages and the changelog, compressed as Debian keeps them.
find_program(KESTRUM_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${KESTRUM_GENERATED_DOC_DIR}/man)
set(KESTRUM_COMPRESSED_DOCS)
function(kestrum_install_man_page page component)
  set(source ${PROJECT_SOURCE_DIR}/doc/man/${page})
  set(output ${KESTRUM_GENERATED_DOC_DIR}/man/${page}.gz)
  string(REGEX REPLACE ".*\\." "" section ${page})
  add_custom_command(OUTPUT ${output}
    COMMAND ${KESTRUM_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(KESTRUM_COMPRESSED_DOCS ${KESTRUM_COMPRESSED_DOCS} ${output} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
foreach(page ${KESTRUM_TOOL_MAN_PAGES})
  kestrum_install_man_page(${page} kestrum)
endforeach()
kestrum_install_man_page(kestrum-sim.1 kestrum-sim)
kestrum_install_man_page(kestrum.3 libkestrum-dev)
kestrum_install_man_page(kestrum-report.1 python3-kestrum)
set(changelog ${KESTRUM_GENERATED_DOC_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${KESTRUM_GZIP} -9 -n -c ${KESTRUM_PACKAGING_DIR}/changelog > ${changelog}
  DEPENDS ${KESTRUM_PACKAGING_DIR}/changelog VERBATIM)
add_custom_target(kestrum_docs ALL DEPENDS ${KESTRUM_COMPRESSED_DOCS} ${changelog})

# One script serves the programs; bash-completion loads it by the program's name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/kestrum DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT kestrum)
install(FILES ${PROJECT_SOURCE_DIR}/completion/kestrum RENAME kestrum-logdump
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT kestrum)
install(FILES ${PROJECT_SOURCE_DIR}/completion/kestrum RENAME kestrum-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT kestrum-sim)

install(FILES ${PROJECT_SOURCE_DIR}/wireshark/kestrum.lua DESTINATION ${KESTRUM_LIBRARY_DIR}/wireshark/plugins
        COMPONENT kestrum)

# The shared library: the library itself in libkestrum0, what a program is
# built with in libkestrum-dev. The exported target is kestrum::kestrum, its
# header folder the build tree's or the installed one.
get_target_property(kestrum_shared_includes kestrum_shared INTERFACE_INCLUDE_DIRECTORIES)
list(TRANSFORM kestrum_shared_includes PREPEND "$<BUILD_INTERFACE:")
list(TRANSFORM kestrum_shared_includes APPEND ">")
set_target_properties(kestrum_shared PROPERTIES EXPORT_NAME kestrum
                                                INTERFACE_INCLUDE_DIRECTORIES "${kestrum_shared_includes}")
install(TARGETS kestrum_shared EXPORT kestrum-targets
        LIBRARY DESTINATION ${KESTRUM_LIBRARY_DIR} COMPONENT libkestrum0 NAMELINK_COMPONENT libkestrum-dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kestrum/kestrum.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrum
        COMPONENT libkestrum-dev)
set(KESTRUM_CMAKE_PACKAGE_DIR ${KESTRUM_LIBRARY_DIR}/cmake/kestrum)
install(EXPORT kestrum-targets NAMESPACE kestrum:: DESTINATION ${KESTRUM_CMAKE_PACKAGE_DIR} COMPONENT libkestrum-dev)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${KESTRUM_GENERATED_DOC_DIR}/kestrum-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${KESTRUM_PACKAGING_DIR}/kestrum-config.cmake ${KESTRUM_GENERATED_DOC_DIR}/kestrum-config-version.cmake
        DESTINATION ${KESTRUM_CMAKE_PACKAGE_DIR} COMPONENT libkestrum-dev)
# kestrum.pc names the prefix installed to, known only at install time
# (cmake --install --prefix ..., cpack): written where it is installed, as
# installs to different prefixes may run at once.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"\\\${prefix}/${KESTRUM_LIBRARY_DIR}\")
  set(includedir \"\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  set(kestrum_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KESTRUM_LIBRARY_DIR}/pkgconfig/kestrum.pc\")
  message(STATUS \"Installing: \${kestrum_pc}\")
  configure_file(\"${KESTRUM_PACKAGING_DIR}/kestrum.pc.in\" \"\${kestrum_pc}\" @ONLY)
" COMPONENT libkestrum-dev)

# The Python package and its metadata go where the system's python3 looks
# for the prefix installed to, decided at install time: lib/python3/dist-packages
# for /usr, lib/python3.<minor>/dist-packages elsewhere. The metadata carry
# no RECORD: pip leaves the files alone and names their installer ("debian"
# for /usr, where only the Debian package installs them).
set(KESTRUM_PYTHON_MINOR_DIR "python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set(KESTRUM_PYTHON_DIR_CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kestrum_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages\")
  else()
    set(kestrum_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/${KESTRUM_PYTHON_MINOR_DIR}/dist-packages\")
  endif()
")
set(KESTRUM_DIST_INFO kestrum-${PROJECT_VERSION}.dist-info)
set(KESTRUM_PYTHON_METADATA_DIR ${KESTRUM_GENERATED_DOC_DIR}/python-metadata)
configure_file(${KESTRUM_PACKAGING_DIR}/python-METADATA.in ${KESTRUM_PYTHON_METADATA_DIR}/METADATA @ONLY)
foreach(installer debian cmake)
  file(WRITE ${KESTRUM_PYTHON_METADATA_DIR}/${installer}/INSTALLER "${installer}\n")
endforeach()
install(CODE "${KESTRUM_PYTHON_DIR_CODE}
  file(INSTALL \"${PROJECT_SOURCE_DIR}/python/kestrum\" DESTINATION \"\${kestrum_python_dir}\"
       FILES_MATCHING PATTERN \"*.py\" PATTERN py.typed PATTERN __pycache__ EXCLUDE PATTERN \".*\" EXCLUDE)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(installer debian)
  else()
    set(installer cmake)
  endif()
  file(INSTALL \"${KESTRUM_PYTHON_METADATA_DIR}/METADATA\" \"${KESTRUM_PYTHON_METADATA_DIR}/\${installer}/INSTALLER\"
       DESTINATION \"\${kestrum_python_dir}/${KESTRUM_DIST_INFO}\")
" COMPONENT python3-kestrum)
# kestrum-report runs the package's report_cli with the system's python3 (pip
# makes its own launcher from the package's entry point).
install(PROGRAMS ${KESTRUM_PACKAGING_DIR}/kestrum-report DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT python3-kestrum)
install(CODE "${KESTRUM_PYTHON_DIR_CODE}
  file(RELATIVE_PATH kestrum_link_target \"\${kestrum_python_dir}/kestrum\"
       \"\${CMAKE_INSTALL_PREFIX}/${KESTRUM_LIBRARY_DIR}/libkestrum.so.0\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${kestrum_python_dir}/kestrum/libkestrum.so.0 -> \${kestrum_link_target}\")
  file(CREATE_LINK \"\${kestrum_link_target}\" \"\$ENV{DESTDIR}\${kestrum_python_dir}/kestrum/libkestrum.so.0\"
       SYMBOLIC)
" COMPONENT kestrum-python-link)

# Every package's copyright and changelog; the READMEs with the programs.
foreach(package ${KESTRUM_DEBIAN_PACKAGES})
  install(FILES ${KESTRUM_PACKAGING_DIR}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${package})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/run-record.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrum COMPONENT kestrum)
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrum-sim
        COMPONENT kestrum-sim)

include(${KESTRUM_PACKAGING_DIR}/debian.cmake)
