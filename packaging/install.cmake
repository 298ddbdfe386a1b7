# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# makes of it (scripts/package runs both from build/release).
#
#   bin/                                  kestrum, kestrum-sim, kestrum-logdump
#   lib/kestrum/i2c-adapter/aardvark.so   the simulator's virtual adapter, off the loader's path
#   lib/<multiarch>/wireshark/plugins/    kestrum.lua
#   share/kestrum/scenarios/              the simulator's scenarios (kestrum-sim --scenario default)
#   share/man/man1/                       kestrum.1, kestrum-sim.1, kestrum-logdump.1 (gzip)
#   share/bash-completion/completions/    kestrum, kestrum-sim, kestrum-logdump
#   share/doc/kestrum/                    README.md, simulator.md, copyright, changelog.gz
#   lib/<multiarch>/libkestrum.so.0       the engine for programs (libkestrum.so to link with)
#   include/kestrum/kestrum.h             its C interface
#   lib/python3/dist-packages/kestrum/    the Python package, with a link to the library beside it
#                                         (lib/python3.<minor>/dist-packages for a prefix other than /usr)
include(GNUInstallDirs)

set(KESTRUM_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KESTRUM_GENERATED_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS kestrum kestrum-sim kestrum-logdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrum-mkimage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})  # kestrum-mkimage, with kestrum
# Never beside kestrum and never where the loader looks: only a
# LD_LIBRARY_PATH naming this folder (as the simulator's ready line does) loads it.
install(TARGETS kestrum_virtual_adapter LIBRARY DESTINATION lib/kestrum/i2c-adapter)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/scenarios
        FILES_MATCHING PATTERN "*.json")

# Man pages and the changelog, compressed as Debian keeps them.
find_program(KESTRUM_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${KESTRUM_GENERATED_DOC_DIR}/man)
set(KESTRUM_COMPRESSED_DOCS)
foreach(page kestrum.1 kestrum-sim.1 kestrum-logdump.1 kestrum-mkimage.1)
  set(source ${PROJECT_SOURCE_DIR}/doc/man/${page})
  set(output ${KESTRUM_GENERATED_DOC_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KESTRUM_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND KESTRUM_COMPRESSED_DOCS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog ${KESTRUM_GENERATED_DOC_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${KESTRUM_GZIP} -9 -n -c ${KESTRUM_PACKAGING_DIR}/changelog > ${changelog}
  DEPENDS ${KESTRUM_PACKAGING_DIR}/changelog VERBATIM)
add_custom_target(kestrum_docs ALL DEPENDS ${KESTRUM_COMPRESSED_DOCS} ${changelog})

install(FILES ${PROJECT_SOURCE_DIR}/completion/kestrum DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(alias kestrum-sim kestrum-logdump)
  # One script serves the three programs; bash-completion loads it by the program's name.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/kestrum RENAME ${alias}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KESTRUM_WIRESHARK_PLUGIN_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
  set(KESTRUM_WIRESHARK_PLUGIN_DIR lib/wireshark/plugins)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/wireshark/kestrum.lua DESTINATION ${KESTRUM_WIRESHARK_PLUGIN_DIR})

# The shared library, its header and the Python package. The package goes
# where the system's python3 looks for the prefix installed to, decided at
# install time (cmake --install --prefix ..., cpack): lib/python3/dist-packages
# for /usr, lib/python3.<minor>/dist-packages elsewhere. A relative link
# beside it names the installed library, so the package loads it without the
# loader cache.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KESTRUM_LIBRARY_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(KESTRUM_LIBRARY_DIR lib)
endif()
install(TARGETS kestrum_shared LIBRARY DESTINATION ${KESTRUM_LIBRARY_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kestrum/kestrum.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrum)
set(KESTRUM_PYTHON_MINOR_DIR "python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kestrum_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages\")
  else()
    set(kestrum_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/${KESTRUM_PYTHON_MINOR_DIR}/dist-packages\")
  endif()
  file(INSTALL \"${PROJECT_SOURCE_DIR}/python/kestrum\" DESTINATION \"\${kestrum_python_dir}\"
       PATTERN __pycache__ EXCLUDE)
  file(RELATIVE_PATH kestrum_link_target \"\${kestrum_python_dir}/kestrum\"
       \"\${CMAKE_INSTALL_PREFIX}/${KESTRUM_LIBRARY_DIR}/libkestrum.so.0\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${kestrum_python_dir}/kestrum/libkestrum.so.0 -> \${kestrum_link_target}\")
  file(CREATE_LINK \"\${kestrum_link_target}\" \"\$ENV{DESTDIR}\${kestrum_python_dir}/kestrum/libkestrum.so.0\"
       SYMBOLIC)
")

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/kestrum)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docdir})
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md RENAME simulator.md DESTINATION ${docdir})
install(FILES ${KESTRUM_PACKAGING_DIR}/copyright ${changelog} DESTINATION ${docdir})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrum developers <dev@kestrum.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libkestrum.so.0: its shlibs entry, and the loader cache refreshed by trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KESTRUM_PACKAGING_DIR}/triggers)
# The Python package runs on the system's python3 (shlibdeps adds the C library).
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libpcap0.8)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS tshark)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console tool for the ZEQ control protocol of video-link chips")
file(READ ${KESTRUM_PACKAGING_DIR}/description CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
include(CPack)
