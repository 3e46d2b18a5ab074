# 64-bit Windows.
set(TANDRELLE_WINDOWS_CPU x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
