#pragma once
// One test's private corner of the file system: a fresh temporary folder
// holding `files/` (the test's own files) and `home/`, with HOME and the
// user's XDG folders pointed into that home, so nothing the code under test
// writes for "the user" lands in the real home. Destroying it restores the
// environment and removes the folder with everything in it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "environment.h"

namespace kvdl::testing {

class Sandbox {
 public:
  Sandbox() {
    root_ = MakeFreshFolder();
    if (root_.empty()) return;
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
      SetEnvironment(it->first, it->second);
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
    for (const auto& entry : std::filesystem::directory_iterator(Files())) names.push_back(entry.path().filename().string());
    return names;
  }

  // Sets (with nullopt: removes) an environment variable until the sandbox ends.
  void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    Save(name);
    SetEnvironment(name, value);
  }

 private:
  // A new folder under the system's temporary folder that nobody else uses
  // (creating it fails when the name exists).
  static std::filesystem::path MakeFreshFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; !error && attempt < 100; ++attempt) {
      const std::filesystem::path folder = temp / ("kvdl-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(folder, error)) return folder;
    }
    return {};
  }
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
