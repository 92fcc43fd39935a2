# aarch64-linux-gnu.cmake: cross build for 64-bit ARM Linux with Debian's cross compiler and :arm64 multiarch libraries, run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVELUX_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVELUX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVELUX_CROSS_TRIPLET}-g++)

# The dependencies are Debian's :arm64 packages installed beside the native ones
# (multiarch): libraries and CMake packages under /usr/lib/aarch64-linux-gnu,
# headers under /usr/include. CMake then searches that library folder, never
# the native one.
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVELUX_CROSS_TRIPLET})
# libindi-dev is the one that is not multiarch (its :arm64 package would replace
# the native one): scripts/build-aarch64 unpacks the :arm64 package of the same
# version as the installed :arm64 runtime into a folder of the build, with its
# link names pointed at that runtime, and hands the folder to CMake on
# CMAKE_PREFIX_PATH, which find_library, find_path and pkg-config search first.
#
# pkg-config reads the :arm64 packages' .pc files only: the system's, and those
# of CMAKE_PREFIX_PATH's prefixes, whose multiarch folder FindPkgConfig leaves
# out when cross-compiling.
#
# CMake reads this file again, in the same process, for each try_compile, where
# CMAKE_PREFIX_PATH is empty: the environment the top-level read set is kept
# then, or the prefixes' .pc files would vanish for everything configured later.
if(CMAKE_PREFIX_PATH OR NOT DEFINED ENV{KORVELUX_PKG_CONFIG_FROM_TOOLCHAIN})
  set(korvelux_pkg_config_dirs /usr/lib/${KORVELUX_CROSS_TRIPLET}/pkgconfig /usr/share/pkgconfig)
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(PREPEND korvelux_pkg_config_dirs ${prefix}/lib/${KORVELUX_CROSS_TRIPLET}/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" korvelux_pkg_config_dirs "${korvelux_pkg_config_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${korvelux_pkg_config_dirs}")
  unset(ENV{PKG_CONFIG_PATH})
  set(ENV{KORVELUX_PKG_CONFIG_FROM_TOOLCHAIN} 1)
endif()

# Programs built here (tests, the tool) run under user-mode qemu; CTest and
# gtest_discover_tests put this in front of them, and the tool tests spawn the
# tool through it. -cpu max offers every extension qemu emulates (SVE and SVE2
# among them), so code dispatched at run time is tested on each of them.
#
# No -L (QEMU_LD_PREFIX): with -L /usr/aarch64-linux-gnu qemu runs the cross
# toolchain's loader, which then finds the multiarch libc (libc6:arm64, listed in
# /etc/ld.so.cache) rather than its own, and a program built against one and
# run against the other hangs at its first thread. Without -L the program's
# own interpreter, /lib/ld-linux-aarch64.so.1, is the multiarch one, and it
# loads the matching multiarch libc, libstdc++ and dependencies.
find_program(KORVELUX_QEMU_AARCH64 qemu-aarch64)
if(KORVELUX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVELUX_QEMU_AARCH64} -cpu max)
  # SVE's vector length is the processor's choice, from 128 to 2048 bits, and
  # Highway has targets for some lengths of their own (SVE2_128, SVE_256). The
  # kernels' exactness tests run once more at each of these lengths (in bytes),
  # @LENGTH@ in this command standing for it.
  set(KORVELUX_SVE_VECTOR_LENGTHS 16 32 256)
  set(KORVELUX_EMULATOR_AT_SVE_LENGTH ${KORVELUX_QEMU_AARCH64} -cpu max,sve-default-vector-length=@LENGTH@)
endif()
