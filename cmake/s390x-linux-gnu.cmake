# Cross-building seeker and roller for big-endian IBM Z Linux (s390x) with Debian's
# g++-s390x-linux-gnu, run under qemu-user (qemu-s390x):
#   cmake -S . -B build/s390x-linux-gnu -G Ninja --toolchain cmake/s390x-linux-gnu.cmake \
#       -DBOTS_TOOLS=OFF -DBOTS_TESTS=OFF
# The bots are linked statically (BOTS_STATIC), so qemu needs no libraries of that machine; a
# program linked otherwise finds them in the cross compiler's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Run under qemu when CMake or a test must start a built program.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
