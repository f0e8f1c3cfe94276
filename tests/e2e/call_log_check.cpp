// Checks the file calls that a real run made (the fault shim's call log)
// for each file that the run must replace whole:
//   - it was replaced by a rename, never written or cut in place;
//   - every write to the new file, and the change of its mode, came before
//     that file's fsync, and the fsync before the rename;
//   - the folder was synced after the rename.
// Then the same calls are replayed on the power-cut model over fake files,
// cut before each call (and left as a kill leaves them): every replaced
// file must then hold its old content or one of the contents it was given.
//
//   call_log_check DRIVE BEFORE LOG TARGET...
// DRIVE is the drive folder as the run saw it, BEFORE a copy of it taken
// before the run, TARGET a path inside DRIVE. Exit status 0 when sound.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/power_cut_files.h"

namespace vortim {
namespace {

struct Entry {
  long pid = 0;
  std::string call;
  std::map<std::string, std::string> fields;
  std::string data;  // decoded, for writes

  const std::string& operator[](const std::string& key) const {
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  long number(const std::string& key) const { return std::stol((*this)[key]); }
};

std::string unhex(const std::string& text) {
  std::string bytes(text.size() / 2, '\0');
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
  return bytes;
}

std::vector<Entry> readLog(const std::string& path) {
  std::vector<Entry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Entry e;
    words >> e.pid >> e.call;
    std::string word;
    while (words >> word) {
      std::size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      e.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (e.call == "write") e.data = unhex(e["data"]);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string folderOfPath(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool beneath(const std::string& path, const std::string& drive) {
  return path.size() > drive.size() && path.compare(0, drive.size(), drive) == 0 &&
         path[drive.size()] == '/';
}

class Checker {
 public:
  Checker(std::string drive, std::string before, std::vector<Entry> log,
          std::vector<std::string> targets)
      : drive_(std::move(drive)), before_(std::move(before)), targets_(std::move(targets)) {
    for (Entry& e : log) {
      if (e["path"] == drive_ || beneath(e["path"], drive_) || beneath(e["to"], drive_)) {
        log_.push_back(std::move(e));
      }
    }
  }

  int run() {
    checkOrder();
    checkReplay();
    for (const std::string& p : problems_) std::cout << "problem: " << p << "\n";
    std::cout << log_.size() << " calls in drive C checked, " << problems_.size() << " problems\n";
    return problems_.empty() ? 0 : 1;
  }

 private:
  void problem(std::string text) {
    if (problems_.size() < 40) problems_.push_back(std::move(text));
  }

  static bool cuts(const Entry& e) {
    return e.call == "truncate" || (e.call == "open" && (e.number("flags") & O_TRUNC) &&
                                    (e.number("flags") & O_ACCMODE) != O_RDONLY);
  }

  void checkOrder() {
    for (const std::string& target : targets_) {
      std::string path = drive_ + "/" + target;
      int renames = 0;
      for (std::size_t r = 0; r < log_.size(); ++r) {
        const Entry& rename = log_[r];
        if (rename.call != "rename" || rename["to"] != path) continue;
        ++renames;
        const std::string& node = rename["node"];
        // From the new file's creation on: an earlier file may have had its
        // number.
        std::size_t born = 0;
        for (std::size_t i = 0; i < r; ++i) {
          if (log_[i].call == "open" && log_[i]["node"] == node &&
              (log_[i].number("flags") & O_CREAT))
            born = i;
        }
        std::optional<std::size_t> synced;
        for (std::size_t i = born; i < r; ++i) {
          if (log_[i].call == "fsync" && log_[i]["node"] == node) synced = i;
        }
        if (!synced) {
          problem(rename["path"] + " renamed over " + target + " without an fsync before");
        }
        bool moded = false;
        for (std::size_t i = born; synced && i < *synced && !moded; ++i) {
          moded = log_[i].call == "fchmod" && log_[i]["node"] == node;
        }
        if (!moded) {
          problem(rename["path"] + " renamed over " + target + " without its mode set before " +
                  "its fsync");
        }
        for (std::size_t i = born; i < r; ++i) {
          const Entry& e = log_[i];
          if (e.call == "write" && e["node"] == node && (!synced || i > *synced)) {
            problem(rename["path"] + " written after its last fsync, before its rename over " +
                    target);
            break;
          }
        }
        bool folderSynced = false;
        for (std::size_t i = r + 1; i < log_.size() && !folderSynced; ++i) {
          folderSynced = log_[i].call == "fsync" && log_[i]["kind"] == "folder" &&
                         log_[i]["path"] == folderOfPath(path);
        }
        if (!folderSynced) problem("no fsync of the folder after the rename over " + target);
      }
      if (renames == 0) problem(target + " was never replaced by a rename");
      // The node that holds the name, from the start or from the rename
      // that put it there; the system may give a replaced node's number to
      // a new file, which is then no longer the target.
      std::string current;
      for (const Entry& e : log_) {
        if (e.call == "rename" && e["to"] == path) {
          current = e["node"];
          continue;
        }
        if (current.empty() && e["path"] == path) current = e["node"];
        bool onTarget = e["path"] == path || (!current.empty() && e["node"] == current);
        if (onTarget && e["kind"] == "file" && (cuts(e) || e.call == "write")) {
          problem(target + " " + (e.call == "write" ? "written" : "cut") + " in place (" + e.call +
                  " by process " + std::to_string(e.pid) + ")");
        }
      }
    }
  }

  struct Model {
    FakeFileSystem fake;
    PowerCutFileSystem power{fake};
    std::map<std::pair<long, long>, FileHandle> handles;
  };

  void seed(FakeFileSystem& fake) const {
    namespace fs = std::filesystem;
    fake.addFolder(drive_);
    for (const auto& item : fs::recursive_directory_iterator(before_)) {
      std::string path = drive_ + "/" + fs::relative(item.path(), before_).string();
      if (item.is_directory()) {
        fake.addFolder(path);
      } else if (item.is_regular_file()) {
        std::ifstream in(item.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fake.setFile(path, bytes, static_cast<unsigned>(item.status().permissions()) & 0777u);
      }
    }
  }

  std::optional<FileHandle> handleFor(Model& m, const Entry& e, FileAccess access) {
    auto key = std::make_pair(e.pid, e.number("fd"));
    auto it = m.handles.find(key);
    if (it != m.handles.end()) return it->second;
    HostResult<FileHandle> opened = m.power.openExisting(e["path"], access);
    if (!opened) return std::nullopt;
    m.handles[key] = *opened;
    return *opened;
  }

  void apply(Model& m, const Entry& e) {
    if (e.call == "open") {
      if (e["kind"] != "file") return;
      long flags = e.number("flags");
      if (flags & O_PATH) return;
      if ((flags & O_CREAT) && !m.fake.hasFile(e["path"])) (void)m.power.createEmpty(e["path"]);
      int mode = static_cast<int>(flags & O_ACCMODE);
      FileAccess access = mode == O_WRONLY ? FileAccess::Write
                          : mode == O_RDWR ? FileAccess::ReadWrite
                                           : FileAccess::Read;
      auto key = std::make_pair(e.pid, e.number("fd"));
      if (auto old = m.handles.find(key); old != m.handles.end()) {
        m.power.close(old->second);
        m.handles.erase(old);
      }
      if (std::optional<FileHandle> h = handleFor(m, e, access)) {
        if ((flags & O_TRUNC) && access != FileAccess::Read) (void)m.power.truncate(*h, 0);
      }
    } else if (e.call == "write") {
      if (std::optional<FileHandle> h = handleFor(m, e, FileAccess::ReadWrite)) {
        (void)m.power.seek(*h, static_cast<std::uint64_t>(e.number("at")));
        (void)m.power.write(*h, reinterpret_cast<const std::uint8_t*>(e.data.data()),
                            e.data.size());
      }
    } else if (e.call == "truncate") {
      if (std::optional<FileHandle> h = handleFor(m, e, FileAccess::ReadWrite)) {
        (void)m.power.truncate(*h, static_cast<std::uint64_t>(e.number("length")));
      }
    } else if (e.call == "fsync") {
      if (e["kind"] == "folder") {
        (void)m.power.syncFolder(e["path"]);
      } else if (std::optional<FileHandle> h = handleFor(m, e, FileAccess::Read)) {
        (void)m.power.sync(*h);
      }
    } else if (e.call == "close") {
      auto it = m.handles.find(std::make_pair(e.pid, e.number("fd")));
      if (it == m.handles.end()) return;
      m.power.close(it->second);
      m.handles.erase(it);
    } else if (e.call == "rename") {
      if (m.fake.hasFile(e["path"])) (void)m.power.rename(e["path"], e["to"]);
    } else if (e.call == "unlink") {
      if (m.fake.hasFile(e["path"])) (void)m.power.remove(e["path"]);
    }
  }

  // Replays the first `count` calls; a cut, when asked, comes after them.
  std::map<std::string, std::optional<std::string>> stateAfter(std::size_t count,
                                                               std::optional<UnsyncedNames> cut) {
    Model m;
    seed(m.fake);
    for (std::size_t i = 0; i < count; ++i) apply(m, log_[i]);
    if (cut) m.power.restart(*cut);
    std::map<std::string, std::optional<std::string>> state;
    for (const std::string& target : targets_) {
      std::string path = drive_ + "/" + target;
      state[target] =
          m.fake.hasFile(path) ? std::optional<std::string>(m.fake.contents(path)) : std::nullopt;
    }
    return state;
  }

  void checkReplay() {
    // What each target may hold: its content before, and each content a
    // rename gave it.
    std::map<std::string, std::set<std::optional<std::string>>> allowed;
    for (auto& [target, content] : stateAfter(0, std::nullopt)) allowed[target].insert(content);
    for (std::size_t i = 0; i < log_.size(); ++i) {
      if (log_[i].call != "rename") continue;
      for (auto& [target, content] : stateAfter(i + 1, std::nullopt)) {
        if (log_[i]["to"] == drive_ + "/" + target) allowed[target].insert(content);
      }
    }
    // The replay must end where the real run did.
    for (auto& [target, content] : stateAfter(log_.size(), std::nullopt)) {
      std::ifstream in(drive_ + "/" + target, std::ios::binary);
      std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!content || *content != real) {
        problem("the replay leaves " + target + " other than the real run did");
      }
    }
    struct Way {
      const char* name;
      std::optional<UnsyncedNames> cut;
    };
    const Way ways[] = {{"a kill", std::nullopt},
                        {"a power cut (unsynced names dropped)", UnsyncedNames::Dropped},
                        {"a power cut (unsynced names kept)", UnsyncedNames::Kept}};
    for (std::size_t count = 0; count <= log_.size(); ++count) {
      for (const Way& way : ways) {
        for (auto& [target, content] : stateAfter(count, way.cut)) {
          if (allowed[target].count(content)) continue;
          problem(std::string(way.name) + " before call " + std::to_string(count + 1) + " (" +
                  (count < log_.size() ? log_[count].call : std::string("the end")) + ") leaves " +
                  target + " " +
                  (content ? std::to_string(content->size()) + " bytes, neither old nor new"
                           : std::string("missing")));
        }
      }
    }
  }

  std::string drive_;
  std::string before_;
  std::vector<Entry> log_;
  std::vector<std::string> targets_;
  std::vector<std::string> problems_;
};

}  // namespace
}  // namespace vortim

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: call_log_check DRIVE BEFORE LOG TARGET...\n";
    return 2;
  }
  std::vector<std::string> targets(argv + 4, argv + argc);
  return vortim::Checker(argv[1], argv[2], vortim::readLog(argv[3]), targets).run();
}
