#include "platform/module.h"

#include <dlfcn.h>

#include <utility>

namespace kvdl::platform {

namespace {

std::string LastLoaderError(const char* fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

}  // namespace

Module::~Module() { Unload(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Module::Load(const std::string& path) {
  Unload();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  error_ = handle_ ? std::string() : LastLoaderError("cannot load the module");
  return handle_ != nullptr;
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
