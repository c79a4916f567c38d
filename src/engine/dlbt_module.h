#pragma once
// The engine module's entry points, bound by name from the library at run
// time (never linked): the one way the program, the operator tools and the
// tests reach an engine module. The names come from DLBT_ENTRY_POINTS in
// dlbt_api.h, the only list of them.
#include <string>

#include "dlbt_api.h"
#include "platform/module.h"

namespace kvdl {

struct DlbtModule {
#define DLBT_MODULE_MEMBER_(ret, name, params) PFN_##name name = nullptr;
  DLBT_ENTRY_POINTS(DLBT_MODULE_MEMBER_)
  DLBT_TOOL_ENTRY_POINTS(DLBT_MODULE_MEMBER_)
#undef DLBT_MODULE_MEMBER_

  // False, with `error` naming what is missing, when the module does not
  // load or lacks an entry point of the interface (nothing stays bound
  // then). The tools' extra entry points are optional (null when absent).
  bool Load(const std::string& path, std::string& error);
  // The same for an open file: the one checked is the one loaded.
  bool Load(platform::ReadOnlyFile& file, std::string& error);
  // Every entry point null again and the library unloaded.
  void Unload();
  bool IsLoaded() const { return library.IsLoaded(); }

  platform::Module library;

 private:
  // Binds the entry points of the library just loaded (or says why it did not load).
  bool Bind(bool loaded, std::string& error);
};

}  // namespace kvdl
