# Installs the build into a scratch prefix and builds a consumer with find_package and with pkg-config, and a
# host's test on the simulated camera with pkg-config (korvelux-sim).
# Arguments: BUILD_DIR, WORK_DIR, SOURCE_DIR, C_COMPILER, RUN (ON: run the consumers too),
# EMULATOR (a cross build's emulator and its options, to run the consumers under), TOOL (ON: the tool is built),
# PYTHON_MODULE_DIR (where the Python module goes under the prefix; empty: it is not built), PYTHON (its interpreter).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../support/checked_run.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
set(expected_files include/korvelux/korvelux.h korvelux.pc korveluxConfig.cmake korveluxConfigVersion.cmake
    korveluxTargets.cmake 70-korvelux.rules libkorvelux.so include/korvelux/sim.h libkorvelux-sim.so korvelux-sim.pc
    korvelux/korvelux-catalogue.so)
if(TOOL)
  list(APPEND expected_files bin/korvelux)
endif()
if(PYTHON_MODULE_DIR)
  list(APPEND expected_files "${PYTHON_MODULE_DIR}/korvelux.pyi")
  file(GLOB python_module "${prefix}/${PYTHON_MODULE_DIR}/korvelux.cpython-*.so")
  if(NOT python_module)
    message(FATAL_ERROR "the Python module is not in ${PYTHON_MODULE_DIR}:\n${installed}")
  endif()
endif()
foreach(expected IN LISTS expected_files)
  string(REGEX MATCH "(^|;|/)${expected}(;|$)" hit "${installed}")
  if(NOT hit)
    message(FATAL_ERROR "not installed: ${expected}\n${installed}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/find-package -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find-package)

# pkg-config
file(GLOB pc_file ${prefix}/*/pkgconfig/korvelux.pc ${prefix}/*/*/pkgconfig/korvelux.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs korvelux)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} ${SOURCE_DIR}/consumer/main.c -o ${WORK_DIR}/pkg-config-consumer ${flags})
run(pkg-config --variable=udev_rules korvelux)
string(STRIP "${last_output}" rules)
if(NOT EXISTS "${rules}")
  message(FATAL_ERROR "pkg-config names udev rules that are not there: ${rules}")
endif()

# pkg-config, the simulated camera
run(pkg-config --cflags --libs korvelux-sim)
string(STRIP "${last_output}" sim_flags)
separate_arguments(sim_flags UNIX_COMMAND "${sim_flags}")
run(${C_COMPILER} ${SOURCE_DIR}/consumer/sim_main.c -o ${WORK_DIR}/sim-consumer ${sim_flags})

if(RUN)
  run(${EMULATOR} ${WORK_DIR}/find-package/consumer)
  get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${EMULATOR} ${WORK_DIR}/pkg-config-consumer)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${EMULATOR} ${WORK_DIR}/sim-consumer)
  # The installed module takes the installed library from where the loader looks, as it would from /usr.
  if(PYTHON_MODULE_DIR AND NOT EMULATOR)
    run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_MODULE_DIR} LD_LIBRARY_PATH=${lib_dir} ${PYTHON} -c
        "import korvelux; c = korvelux.Camera(simulate=True, sim_speed=20); assert c.capture().data.size > 0")
  endif()
endif()
message(STATUS "installed, found by find_package and pkg-config")
