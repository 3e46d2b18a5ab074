# 64-bit ARM (Debian arm64).
set(TANDRELLE_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
