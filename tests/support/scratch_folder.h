// scratch_folder.h: a fresh folder for a test's files, removed with its contents.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvelux::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }
    // Every entry of a subfolder, hidden ones included, sorted by name.
    std::vector<std::string> entries(const std::string &sub) const;

  private:
    std::filesystem::path path_;
};

} // namespace korvelux::test
