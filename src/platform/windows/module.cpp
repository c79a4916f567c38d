#include "platform/module.h"

#include <windows.h>

#include <utility>

#include "platform/windows/not_built.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_path.h"

namespace kvdl::platform {

bool Module::Load(const std::string& path) {
  Unload();
  // The module's own folder first for the DLLs it needs, never the current one.
  handle_ = LoadLibraryExW(WidePath(path).c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  error_ = handle_ ? std::string() : SystemErrorText();
  return handle_ != nullptr;
}

// Loading the very file that was checked, held open against changes, is
// the engine module's step on Windows.
bool Module::Load(ReadOnlyFile&) {
  Unload();
  error_ = kNotBuiltForWindows;
  return false;
}

void Module::Unload() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

void* Module::Symbol(const char* name) {
  if (!handle_) {
    error_ = "no module loaded";
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
  error_ = address ? std::string() : SystemErrorText();
  return address;
}

}  // namespace kvdl::platform
