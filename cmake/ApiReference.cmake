# ApiReference.cmake: the API reference made with Doxygen from the C headers, the client layer's rules (client.h) and
# docs/sdk.md, into build/docs/api/html (target api-docs; the test sdk.api_reference makes it and fails on any
# warning).
find_program(KORVELUX_DOXYGEN doxygen)
set(KORVELUX_API_DOCS_DIR ${PROJECT_BINARY_DIR}/docs/api)
set(KORVELUX_API_DOCS_INPUT "${PROJECT_SOURCE_DIR}/include/korvelux/korvelux.h ${PROJECT_SOURCE_DIR}/include/korvelux/sim.h \
${KORVELUX_GENERATED_INCLUDE_DIR}/korvelux/version.h ${PROJECT_SOURCE_DIR}/client/include/korvelux/client/client.h \
${PROJECT_SOURCE_DIR}/docs/sdk.md")
configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
if(KORVELUX_DOXYGEN)
  add_custom_target(api-docs COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVELUX_API_DOCS_DIR}
                    COMMAND ${KORVELUX_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} COMMENT "API reference into ${KORVELUX_API_DOCS_DIR}/html"
                    VERBATIM)
endif()
