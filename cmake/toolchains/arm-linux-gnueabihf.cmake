# 32-bit ARM with hardware floating point (Debian armhf: ARMv7 and later).
set(TANDRELLE_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
