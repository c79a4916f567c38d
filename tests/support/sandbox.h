#pragma once
// One test's private corner of the file system: a fresh temporary folder
// holding `files/` (the test's own files) and `home/`, with HOME and the
// user's XDG folders pointed into that home, so nothing the code under test
// writes for "the user" lands in the real home. Destroying it restores the
// environment and removes the folder with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvdl::testing {

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvdl-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    std::filesystem::create_directory(Files());
    std::filesystem::create_directory(Home());
    const std::filesystem::path home = Home();
    Point("HOME", home);
    Point("XDG_CACHE_HOME", home / ".cache");
    Point("XDG_CONFIG_HOME", home / ".config");
    Point("XDG_DATA_HOME", home / ".local/share");
    Point("XDG_STATE_HOME", home / ".local/state");
    Point("XDG_DESKTOP_DIR", home / "Desktop");
  }
  ~Sandbox() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // False when no temporary folder could be made (nothing else is set then).
  bool Ready() const { return !root_.empty(); }
  // The test's own folder, empty at the start.
  std::filesystem::path Files() const { return root_ / "files"; }
  std::filesystem::path operator/(const std::string& name) const { return Files() / name; }
  // What HOME names; the XDG folders lie inside it, as on a fresh account.
  std::filesystem::path Home() const { return root_ / "home"; }
  // Names of the entries in Files(), in no particular order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Files())) names.push_back(entry.path().filename());
    return names;
  }

  // Sets (with nullopt: removes) an environment variable until the sandbox ends.
  void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    Save(name);
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    for (const auto& entry : saved_)
      if (entry.first == name) return;
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  void Point(const std::string& name, const std::filesystem::path& path) { SetEnv(name, path.string()); }

  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kvdl::testing
