// scratch_folder.cpp: mkdtemp under the system's temporary folder, and remove_all at the end.
#include "scratch_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace korvelux::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvelux-tool-test-XXXXXX").string();
    // mkdtemp replaces the X's in place with a unique ending, so the string must be writable and
    // path_ is set only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchFolder::entries(const std::string &sub) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing subfolder gives an empty list, not an exception.
    for (const auto &entry : fs::directory_iterator(path_ / sub, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace korvelux::test
