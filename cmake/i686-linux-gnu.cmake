# Cross-building seeker and roller for 32-bit x86 Linux (32-bit `long` and pointers) with
# Debian's g++-i686-linux-gnu, run under qemu-user (qemu-i386):
#   cmake -S . -B build/i686-linux-gnu -G Ninja --toolchain cmake/i686-linux-gnu.cmake \
#       -DBOTS_TOOLS=OFF -DBOTS_TESTS=OFF
# The bots are linked statically (BOTS_STATIC), so qemu needs no libraries of that machine; a
# program linked otherwise finds them in the cross compiler's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Run under qemu when CMake or a test must start a built program.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
