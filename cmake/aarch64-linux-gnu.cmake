# Cross-building seeker and roller for 64-bit ARM Linux (unsigned `char`) with Debian's
# g++-aarch64-linux-gnu, run under qemu-user (qemu-aarch64):
#   cmake -S . -B build/aarch64-linux-gnu -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
#       -DBOTS_TOOLS=OFF -DBOTS_TESTS=OFF
# The bots are linked statically (BOTS_STATIC), so qemu needs no libraries of that machine; a
# program linked otherwise finds them in the cross compiler's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Run under qemu when CMake or a test must start a built program.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
