# Installs the build into a scratch prefix and builds the example hosts of examples/ from it as a host developer
# does, with -DDEBUG: through find_package(korvelux COMPONENTS sim client), and through pkg-config (korvelux-sim,
# korvelux-client); then runs each.
# Arguments: BUILD_DIR, WORK_DIR, EXAMPLES_DIR, C_COMPILER, CXX_COMPILER; for a cross build EMULATOR (its emulator),
# TOOLCHAIN (its CMake toolchain file) and PKG_CONFIG_LIBDIR (where its target's .pc files are).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../support/checked_run.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE sim_pc ${prefix}/*/korvelux-sim.pc)
get_filename_component(pc_dir "${sim_pc}" DIRECTORY)
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)

# find_package, the way examples/CMakeLists.txt says.
if(TOOLCHAIN)
  set(compilers -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
else()
  set(compilers -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
run(${CMAKE_COMMAND} -S ${EXAMPLES_DIR} -B ${WORK_DIR}/find-package -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
    ${compilers} -DCMAKE_C_FLAGS=-DDEBUG -DCMAKE_CXX_FLAGS=-DDEBUG)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find-package)

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
if(PKG_CONFIG_LIBDIR)
  set(ENV{PKG_CONFIG_LIBDIR} ${PKG_CONFIG_LIBDIR})
endif()
run(pkg-config --cflags --libs korvelux-sim)
string(STRIP "${last_output}" sim_flags)
separate_arguments(sim_flags UNIX_COMMAND "${sim_flags}")
run(${C_COMPILER} -DDEBUG ${EXAMPLES_DIR}/sim_host.c -o ${WORK_DIR}/sim_host ${sim_flags})
run(pkg-config --cflags --libs korvelux-client)
string(STRIP "${last_output}" client_flags)
separate_arguments(client_flags UNIX_COMMAND "${client_flags}")
run(${CXX_COMPILER} -std=c++20 -DDEBUG ${EXAMPLES_DIR}/client_host.cpp -o ${WORK_DIR}/client_host ${client_flags})

# The client layer loads the simulated camera at run time, from the loader's path like the linked host.
foreach(program IN ITEMS find-package/sim_host find-package/client_host sim_host client_host)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${EMULATOR} ${WORK_DIR}/${program})
  message(STATUS "${program}: ${last_output}")
endforeach()
