# Shared by the Linux cross builds: Debian's cross compiler for
# KELDOR_CROSS_TRIPLET, its multiarch libraries for the tests, and
# qemu-user to run what the build runs (test discovery, the tests).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KELDOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELDOR_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${KELDOR_CROSS_TRIPLET}-strip)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELDOR_QEMU})
set(CMAKE_LIBRARY_ARCHITECTURE ${KELDOR_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${KELDOR_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
