#pragma once
// A shared library loaded at run time: symbols are looked up by
// name, and a failure keeps the loader's own words for the user or the log.
// Unloaded when the object ends; movable, not copyable.
#include <string>

#include "platform/read_only_file.h"

namespace kvdl::platform {

// How the file names of the system's shared libraries end.
#ifdef _WIN32
inline constexpr wchar_t kModuleSuffix[] = L".dll";
#else
inline constexpr wchar_t kModuleSuffix[] = L".so";
#endif

class Module {
 public:
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library at `path` with every symbol resolved at once and none
  // offered to later libraries. False, with ErrorText(), when it cannot be
  // loaded; a module loaded before is unloaded first.
  bool Load(const std::string& path);
  // Loads the open file itself, whatever its name on disk now holds: the
  // way to load exactly the file that was checked.
  bool Load(ReadOnlyFile& file);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The address of the exported symbol, null when the module lacks it (or
  // nothing is loaded); ErrorText() then says why.
  void* Symbol(const char* name);
  // The symbol as a function pointer of type F.
  template <typename F>
  F Function(const char* name) {
    return reinterpret_cast<F>(Symbol(name));
  }

  // Why the last Load or Symbol failed; empty after a success.
  const std::string& ErrorText() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace kvdl::platform
