# 32-bit Windows.
set(TANDRELLE_WINDOWS_CPU i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
