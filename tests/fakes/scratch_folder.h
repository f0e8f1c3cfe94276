// A private folder of real files for a test, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vortim {

// A missing or unreadable file gives an empty string, just as an empty file does; ask `exists`
// first where the difference matters.
inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ScratchFolder {
 public:
  // In `base`, a folder whose owner keeps it safe (root's sticky /tmp).
  explicit ScratchFolder(const std::string& base = "/tmp") {
    // mkdtemp writes the new name over the X's, so it needs a string of its own to change. When it
    // fails, path_ stays empty, which the destructor tests.
    std::string pattern = base + "/vortim-test.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // Not copied, as two owners would each remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    // With an error code to fill, remove_all reports a failure there and not by a throw, which
    // would end the program from a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  void makeFolder(std::string_view relative, mode_t mode = 0700) const {
    std::filesystem::create_directories(*this / relative);
    ::chmod((*this / relative).c_str(), mode);
  }
  // The unnamed stream closes at the end of its statement, so the bytes are in the file before the
  // mode changes. chmod sets `mode` exactly, where the umask could have narrowed it at creation.
  void write(std::string_view relative, std::string_view bytes, mode_t mode = 0600) const {
    std::ofstream(*this / relative, std::ios::binary) << bytes;
    ::chmod((*this / relative).c_str(), mode);
  }
  void link(std::string_view relative, const std::string& target) const {
    std::filesystem::create_symlink(target, *this / relative);
  }

  std::string read(std::string_view relative) const { return readWholeFile(*this / relative); }
  // lstat looks at a link itself, so a link to nowhere still exists here.
  bool exists(std::string_view relative) const {
    struct stat info;
    return ::lstat((*this / relative).c_str(), &info) == 0;
  }
  mode_t modeOf(std::string_view relative) const {
    // Zeroed first, so a path that is not there gives mode 0.
    struct stat info {};
    ::lstat((*this / relative).c_str(), &info);
    return info.st_mode & 07777;
  }
  std::vector<std::string> entries(std::string_view relative = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(*this / relative)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace vortim
