# KorveluxPython.cmake: whether the Python module is built (pybind11, Python 3's headers), for which interpreter and
# module file name, and where cmake --install puts it.
set(korvelux_python_default OFF)
if(NOT WIN32)
  # Debian's interpreter, which sees Debian's numpy and pytest; another python3 may come first on the PATH.
  if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python_EXECUTABLE /usr/bin/python3)
  endif()
  # The module is made here, not by pybind11's helpers, so the native and the cross build make it the same way.
  set(PYBIND11_NOPYTHON ON)
  find_package(pybind11 2.10 QUIET CONFIG)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
    if(Python_FOUND)
      set(KORVELUX_PYTHON_INCLUDE_DIRS ${Python_INCLUDE_DIRS})
      set(KORVELUX_PYTHON_SOABI ${Python_SOABI})
    endif()
  else()
    # The target's interpreter does not run here. Debian's of the target is the same version as the build
    # machine's: its module suffix is the native one with the target's triplet, and its headers are the native
    # ones but pyconfig.h, which the target's libpython3.X-dev puts in the target's include folder.
    find_package(Python 3 QUIET COMPONENTS Interpreter)
    if(Python_FOUND)
      execute_process(COMMAND ${Python_EXECUTABLE} -c
                              "import sysconfig; print(sysconfig.get_config_var('SOABI')); print(sysconfig.get_config_var('MULTIARCH'))"
                      OUTPUT_VARIABLE korvelux_python_abi OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REPLACE "\n" ";" korvelux_python_abi "${korvelux_python_abi}")
      list(GET korvelux_python_abi 0 korvelux_native_soabi)
      list(GET korvelux_python_abi 1 korvelux_native_multiarch)
      set(korvelux_python_headers /usr/include/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
      if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS
         /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/pyconfig.h)
        set(KORVELUX_PYTHON_INCLUDE_DIRS ${korvelux_python_headers})
        string(REPLACE "${korvelux_native_multiarch}" "${CMAKE_LIBRARY_ARCHITECTURE}" KORVELUX_PYTHON_SOABI
                       "${korvelux_native_soabi}")
      else()
        message(STATUS "Python module: no ${CMAKE_LIBRARY_ARCHITECTURE} pyconfig.h (libpython3-dev of the target); "
                       "not built")
      endif()
    endif()
  endif()
  if(pybind11_FOUND AND KORVELUX_PYTHON_SOABI)
    set(korvelux_python_default ON)
  endif()
endif()
option(KORVELUX_BUILD_PYTHON "Build the Python module korvelux (pybind11, Python 3's development files)"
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
