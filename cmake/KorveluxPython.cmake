# KorveluxPython.cmake: whether the Python module is built (pybind11, Debian's Python 3 with numpy), for which
# interpreter, and where cmake --install puts it.
set(korvelux_python_default OFF)
if(NOT WIN32)
  # Debian's interpreter, which sees Debian's numpy and pytest; another python3 may come first on the PATH.
  if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python_EXECUTABLE /usr/bin/python3)
  endif()
  set(PYBIND11_FINDPYTHON ON)
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
  if(Python_FOUND)
    find_package(pybind11 2.10 QUIET CONFIG)
  endif()
  if(Python_FOUND AND pybind11_FOUND)
    set(korvelux_python_default ON)
  endif()
endif()
option(KORVELUX_BUILD_PYTHON "Build the Python module korvelux (pybind11, Python 3 development files)"
       ${korvelux_python_default})

# Where cmake --install puts the module. By default from the prefix, each time it is configured (scripts/package
# configures the same tree for /usr): Debian's interpreter reads packaged modules from lib/python3/dist-packages
# under /usr and local ones from lib/python3.X/dist-packages under /usr/local; other prefixes get site-packages.
set(KORVELUX_PYTHON_DIR "" CACHE STRING
    "Where cmake --install puts the Python module (relative to the prefix, or absolute); empty: from the prefix")
if(KORVELUX_PYTHON_DIR)
  set(KORVELUX_PYTHON_INSTALL_DIR ${KORVELUX_PYTHON_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KORVELUX_PYTHON_INSTALL_DIR lib/python3/dist-packages)
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(KORVELUX_PYTHON_INSTALL_DIR lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/dist-packages)
else()
  set(KORVELUX_PYTHON_INSTALL_DIR lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/site-packages)
endif()
