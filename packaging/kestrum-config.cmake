# find_package(kestrum): the imported target kestrum::kestrum, libkestrum.so.0
# with the folder of <kestrum/kestrum.h>.
include("${CMAKE_CURRENT_LIST_DIR}/kestrum-targets.cmake")
