/*
 * Both loads drop the previous module first and then share one binding step, which looks up each
 * entry point by name and undoes the whole load if a required one is missing.
 */
#include "engine/dlbt_module.h"

namespace kvdl {

bool DlbtModule::Load(const std::string& path, std::string& error) {
  Unload();
  return Bind(library.Load(path), error);
}

bool DlbtModule::Load(platform::ReadOnlyFile& file, std::string& error) {
  Unload();
  return Bind(library.Load(file), error);
}

bool DlbtModule::Bind(bool loaded, std::string& error) {
  if (!loaded) {
    error = library.ErrorText();
    return false;
  }
  // The text doubles as the success flag below, so a leftover message would fail a good load.
  // Lookups continue after a miss, but the first missing name is the one kept.
  error.clear();
#define DLBT_MODULE_BIND_(ret, name, params) \
  name = library.Function<PFN_##name>(#name); \
  if (!name && error.empty()) error = #name " missing";
  DLBT_ENTRY_POINTS(DLBT_MODULE_BIND_)
#undef DLBT_MODULE_BIND_
#define DLBT_MODULE_BIND_OPTIONAL_(ret, name, params) name = library.Function<PFN_##name>(#name);
  DLBT_TOOL_ENTRY_POINTS(DLBT_MODULE_BIND_OPTIONAL_)
#undef DLBT_MODULE_BIND_OPTIONAL_
  if (!error.empty()) Unload();
  return error.empty();
}

void DlbtModule::Unload() {
#define DLBT_MODULE_CLEAR_(ret, name, params) name = nullptr;
  DLBT_ENTRY_POINTS(DLBT_MODULE_CLEAR_)
  DLBT_TOOL_ENTRY_POINTS(DLBT_MODULE_CLEAR_)
#undef DLBT_MODULE_CLEAR_
  library.Unload();
}

}  // namespace kvdl
