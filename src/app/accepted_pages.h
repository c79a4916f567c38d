#pragma once
// The newest signed configuration page the program has accepted of each
// name signed with each key: its `issued` time, so that an older page,
// signed once and replayed later (a downgrade), is refused at whatever
// address it is served. Kept in the program's own data folder
// ($XDG_DATA_HOME/kvdl/accepted-pages.ini, one entry per key and page name,
// the SHA-256 of both as its name). Only the start-up's page check reads and
// writes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvdl {

class AcceptedPages {
 public:
  AcceptedPages();
  // The `issued` time of the newest page named `pageName` accepted with the
  // raw public key `publicKey`; none before the first.
  std::optional<std::int64_t> NewestIssued(std::string_view publicKey, std::string_view pageName) const;
  // Records `issued` for the key and name when it is newer than what is
  // kept. False when it cannot be written (the page is still taken; the next
  // start checks against the older time).
  bool Accept(std::string_view publicKey, std::string_view pageName, std::int64_t issued);

 private:
  std::wstring file_;
};

}  // namespace kvdl
