# 64-bit ARM (Debian arm64): Raspberry Pi 3, 4 and 5 on a 64-bit system.
set(KELDOR_CROSS_TRIPLET aarch64-linux-gnu)
set(KELDOR_QEMU qemu-aarch64-static)
set(KELDOR_DEB_ARCHITECTURE arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
