# Linux on another processor with Debian's cross toolchain for the triple in
# TANDRELLE_CROSS_TRIPLE, which the toolchain file of each preset sets before it includes this
# one; libraries and headers come from Debian's multiarch packages (libvterm-dev:arm64 and the
# like). The ARM programs run under qemu-user.
if(TANDRELLE_CROSS_TRIPLE STREQUAL "aarch64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
elseif(TANDRELLE_CROSS_TRIPLE STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
else()
  message(FATAL_ERROR "TANDRELLE_CROSS_TRIPLE must be aarch64-linux-gnu or arm-linux-gnueabihf, "
                      "not '${TANDRELLE_CROSS_TRIPLE}'")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${TANDRELLE_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${TANDRELLE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TANDRELLE_CROSS_TRIPLE}-g++)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TANDRELLE_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
