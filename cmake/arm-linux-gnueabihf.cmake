# 32-bit ARM with hardware floating point (Debian armhf): older Raspberry
# Pis and 32-bit Raspberry Pi OS.
set(KELDOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(KELDOR_QEMU qemu-arm-static)
set(KELDOR_DEB_ARCHITECTURE armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
