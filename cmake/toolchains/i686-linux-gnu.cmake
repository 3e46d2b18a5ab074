# 32-bit x86 (Debian i386) with Debian's i686 cross toolchain and multiarch i386 libraries
# (libvterm-dev:i386). The cross toolchain rather than g++ -m32: Debian 12's gcc-multilib, which
# -m32 needs, cannot be installed beside the ARM cross toolchains. The programs run natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
