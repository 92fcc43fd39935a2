# InstallClient.cmake: the client layer as an installed C++ SDK: its headers and those of the image types its
# headers use, its static libraries (libkorvelux-client.a, libkorvelux-imaging.a), the CMake target korvelux::client
# and korvelux-client.pc.
# Static, so that no C++ symbol of ours has to be exported from a shared library and a host carries the layer it
# was built with; its API is versioned with the project, its ABI holds only within one compiler and standard library.
set(korvelux_sdk_libraries korvelux_client korvelux_imaging)
set_target_properties(korvelux_client PROPERTIES EXPORT_NAME client OUTPUT_NAME korvelux-client)
set_target_properties(korvelux_imaging PROPERTIES EXPORT_NAME imaging OUTPUT_NAME korvelux-imaging)
foreach(target IN LISTS korvelux_sdk_libraries)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()
install(TARGETS ${korvelux_sdk_libraries} EXPORT korvelux-clientTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(folder IN ITEMS client imaging)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/include/korvelux/${folder}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelux FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT korvelux-clientTargets NAMESPACE korvelux:: DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})

# What the static libraries' users link besides them, for pkg-config; korveluxConfig.cmake finds the same again.
set(KORVELUX_CLIENT_PC_LIBS "-lkorvelux-client -lkorvelux-imaging -pthread")
if(KORVELUX_SIMD)
  string(APPEND KORVELUX_CLIENT_PC_LIBS " -lhwy")
endif()
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND KORVELUX_CLIENT_PC_LIBS " -l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelux-client.pc.in ${PROJECT_BINARY_DIR}/korvelux-client.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvelux-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
