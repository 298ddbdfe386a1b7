# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE, written into the
# build tree with the library's path filled in): the Depends of libkestrum0,
# from dpkg-shlibdeps on the built library, as CPack finds those of the other
# packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(kestrum_shlibdeps_dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/libkestrum0-shlibdeps")
  # dpkg-shlibdeps wants a debian/control, of which it reads nothing here.
  file(WRITE "${kestrum_shlibdeps_dir}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O "$<TARGET_FILE:kestrum_shared>"
    WORKING_DIRECTORY "${kestrum_shlibdeps_dir}"
    OUTPUT_VARIABLE kestrum_shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE kestrum_shlibdeps_error RESULT_VARIABLE kestrum_shlibdeps_status)
  if(NOT kestrum_shlibdeps_status EQUAL 0 OR NOT kestrum_shlibdeps MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps on libkestrum.so.0: ${kestrum_shlibdeps_error}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_LIBKESTRUM0_PACKAGE_DEPENDS "${kestrum_shlibdeps}")
endif()
