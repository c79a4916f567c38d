// Loads an engine module with dlopen and binds every entry point by name,
// as the program does. Used by the operator tools and the benchmark.
#pragma once

#include <dlfcn.h>

#include <string>

#include "dlbt_api.h"

struct DlbtModule {
#define DLBT_MODULE_MEMBER_(ret, name, params) PFN_##name name = nullptr;
  DLBT_ENTRY_POINTS(DLBT_MODULE_MEMBER_)
  DLBT_TOOL_ENTRY_POINTS(DLBT_MODULE_MEMBER_)
#undef DLBT_MODULE_MEMBER_
  void* handle = nullptr;

  // False, with `error` naming what is missing, when the module does not
  // load or lacks an entry point of the interface. The tools' extra entry
  // points are optional (null when absent).
  bool Load(const std::string& path, std::string& error) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = dlerror();
      return false;
    }
    error.clear();
#define DLBT_MODULE_BIND_(ret, name, params)                        \
  name = reinterpret_cast<PFN_##name>(dlsym(handle, #name));        \
  if (!name && error.empty()) error = #name " missing";
    DLBT_ENTRY_POINTS(DLBT_MODULE_BIND_)
#undef DLBT_MODULE_BIND_
#define DLBT_MODULE_BIND_OPTIONAL_(ret, name, params) name = reinterpret_cast<PFN_##name>(dlsym(handle, #name));
    DLBT_TOOL_ENTRY_POINTS(DLBT_MODULE_BIND_OPTIONAL_)
#undef DLBT_MODULE_BIND_OPTIONAL_
    return error.empty();
  }
};
