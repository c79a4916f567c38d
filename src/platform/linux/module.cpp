#include "platform/module.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace kvdl::platform {

namespace {

std::string LastLoaderError(const char* fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

}  // namespace

bool Module::Load(const std::string& path) {
  Unload();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  error_ = handle_ ? std::string() : LastLoaderError("cannot load the module");
  return handle_ != nullptr;
}

bool Module::Load(ReadOnlyFile& file) {
  // The loader hands back an object already loaded under the same name
  // without opening anything, and an object may stay loaded after its
  // unload. A descriptor number named by an earlier load could stand for
  // another file now, so every load gets a number never named before.
  static std::mutex mutex;
  static int firstUnnamed = 0;
  std::lock_guard<std::mutex> lock(mutex);
  Unload();
  if (!file.IsOpen() || (file.Descriptor() < firstUnnamed && !file.Renumber(firstUnnamed))) {
    error_ = file.IsOpen() ? "cannot open another file descriptor" : "no file to load";
    return false;
  }
  firstUnnamed = file.Descriptor() + 1;
  return Load(file.DescriptorPath());
}

void Module::Unload() {
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* Module::Symbol(const char* name) {
  if (!handle_) {
    error_ = "no module loaded";
    return nullptr;
  }
  dlerror();  // a null symbol is only an error when the loader says so
  void* address = dlsym(handle_, name);
  error_ = address ? std::string() : LastLoaderError("symbol not found");
  return address;
}

}  // namespace kvdl::platform
