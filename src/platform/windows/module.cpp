#include "platform/module.h"

#include <windows.h>
#include <io.h>

#include <utility>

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

namespace {

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

// The loader takes a name, not a file: the file's own name now, opened
// sharing reading alone for the length of the load, so that nobody can
// write, rename or remove it meanwhile, and checked to lead to this very
// file. A file held against changes since its check (HoldAgainstChanges)
// is then loaded exactly as it was checked.
bool Module::Load(ReadOnlyFile& file) {
  Unload();
  const std::string name = file.DescriptorPath();
  if (name.empty()) {
    error_ = file.IsOpen() ? "the open file has no name" : "no file to load";
    return false;
  }
  HANDLE named = CreateFileW(WidePath(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    error_ = SystemErrorText();
    return false;
  }
  if (!SameFile(named, reinterpret_cast<HANDLE>(_get_osfhandle(file.Descriptor())))) {
    CloseHandle(named);
    error_ = "another file has taken the module's name";
    return false;
  }
  const bool loaded = Load(name);
  CloseHandle(named);
  return loaded;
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
