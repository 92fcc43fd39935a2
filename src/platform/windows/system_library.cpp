// system_library.cpp: loading a DLL of the operating system from the system directory only.
#include "platform/windows/system_library.h"

#include <string>

namespace korvelux::windows {

HMODULE loadSystemLibrary(const char *name) {
    if (HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    // Systems without the search flags refuse it as an invalid parameter; there
    // the full path into the system directory keeps the search out of the
    // current directory.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    char directory[MAX_PATH];
    const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string path = std::string(directory, length) + "\\" + name;
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace korvelux::windows
