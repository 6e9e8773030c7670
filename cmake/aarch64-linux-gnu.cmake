# Cross-compiles the aarch64 Linux build with Debian's cross compiler
# (package g++-aarch64-linux-gnu); its programs run on this machine under
# qemu-user (package qemu-user-static), which CMake and the tests put in
# front of them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the cross tree only, never from the host;
# programs (the emulator, objdump) from the host's PATH.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# By its absolute path: a test that runs a tool in an empty root copies the
# emulator there at this path.
find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static
             PATHS /usr/bin REQUIRED)
