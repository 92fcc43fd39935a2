# InstallClient.cmake: the client layer as an installed C++ SDK: its headers, its static library
# (libkorvelux-client.a), the CMake target korvelux::client and korvelux-client.pc.
# Static, so that no C++ symbol of ours has to be exported from a shared library and a host carries the layer it
# was built with; its API is versioned with the project, its ABI holds only within one compiler and standard library.
set_target_properties(korvelux_client PROPERTIES EXPORT_NAME client OUTPUT_NAME korvelux-client)
target_include_directories(korvelux_client INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(korvelux_client PUBLIC cxx_std_20)
install(TARGETS korvelux_client EXPORT korvelux-clientTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/client/include/korvelux/client DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelux
        FILES_MATCHING PATTERN "*.h")
install(EXPORT korvelux-clientTargets NAMESPACE korvelux:: DESTINATION ${KORVELUX_CMAKE_PACKAGE_DIR})

# What a static library's users link besides it: the pkg-config modules and plain libraries of the client's own
# dependencies, which korveluxConfig.cmake finds again for korvelux::client.
set(KORVELUX_CLIENT_PC_REQUIRES "cfitsio")
set(KORVELUX_CLIENT_PC_LIBS "-pthread")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND KORVELUX_CLIENT_PC_LIBS " -l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelux-client.pc.in ${PROJECT_BINARY_DIR}/korvelux-client.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvelux-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
