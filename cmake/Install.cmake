# Install.cmake: headers, libraries, udev rules, pkg-config and CMake package files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# udev looks in lib/udev/rules.d under /usr, never in a multiarch library folder.
set(KORVELUX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where cmake --install puts the udev rules (relative to the prefix, or absolute, e.g. /etc/udev/rules.d)")

install(FILES ${PROJECT_SOURCE_DIR}/include/korvelux/korvelux.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelux)
# The version a host tests at compile time, made from the project's.
set(KORVELUX_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${KORVELUX_GENERATED_INCLUDE_DIR}/korvelux/version.h @ONLY)
install(FILES ${KORVELUX_GENERATED_INCLUDE_DIR}/korvelux/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelux)
set(KORVELUX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvelux)

# find_package(korvelux [COMPONENTS sim client]): the package files are installed with whichever library the build
# makes; each component's targets come in a file of their own, which the package includes when it is asked for.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korveluxConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/korveluxConfig.cmake INSTALL_DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korveluxConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korveluxConfig.cmake ${PROJECT_BINARY_DIR}/korveluxConfigVersion.cmake
        DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so the
# install stays right wherever --prefix puts it.
file(RELATIVE_PATH KORVELUX_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KORVELUX_PC_TO_PREFIX "${KORVELUX_PC_TO_PREFIX}")
set(KORVELUX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(KORVELUX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")

if(TARGET korvelux_lib)
  set_target_properties(korvelux_lib PROPERTIES EXPORT_NAME korvelux)
  target_include_directories(korvelux_lib INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS korvelux_lib EXPORT korveluxTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT korveluxTargets NAMESPACE korvelux:: DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})

  if(IS_ABSOLUTE "${KORVELUX_UDEV_RULES_DIR}")
    set(KORVELUX_PC_UDEV_RULES "${KORVELUX_UDEV_RULES_DIR}/70-korvelux.rules")
  else()
    set(KORVELUX_PC_UDEV_RULES "\${prefix}/${KORVELUX_UDEV_RULES_DIR}/70-korvelux.rules")
  endif()
  string(REPLACE ";" " " KORVELUX_PC_LOADER_IDS "${KORVELUX_LOADER_IDS}")
  string(REPLACE ";" " " KORVELUX_PC_CAMERA_IDS "${KORVELUX_CAMERA_IDS}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelux.pc.in ${PROJECT_BINARY_DIR}/korvelux.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/korvelux.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  korvelux_generate_udev_rules(${PROJECT_BINARY_DIR}/70-korvelux.rules "${KORVELUX_LOADER_IDS}"
                               "${KORVELUX_CAMERA_IDS}")
  install(FILES ${PROJECT_BINARY_DIR}/70-korvelux.rules DESTINATION ${KORVELUX_UDEV_RULES_DIR})
endif()

# The simulated camera, for hosts' tests (-lkorvelux-sim) and the front ends' simulation modes.
if(TARGET korvelux_sim)
  set_target_properties(korvelux_sim PROPERTIES EXPORT_NAME sim)
  target_include_directories(korvelux_sim INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS korvelux_sim EXPORT korvelux-simTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/korvelux/sim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelux)
  # A host's tests link the simulated camera with pkg-config --libs korvelux-sim.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelux-sim.pc.in ${PROJECT_BINARY_DIR}/korvelux-sim.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/korvelux-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(EXPORT korvelux-simTargets NAMESPACE korvelux:: DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})
endif()
