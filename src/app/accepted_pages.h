#pragma once
// The newest signed configuration page the program has accepted from each
// address: its `issued` time, so that an older page, signed once and
// replayed later (a downgrade), is refused. Kept in the program's own data
// folder ($XDG_DATA_HOME/kvdl/accepted-pages.ini, one key per address, the
// address's SHA-256 as its name). Only the start-up's page check reads and
// writes it.
#include <cstdint>
#include <optional>
#include <string>

namespace kvdl {

class AcceptedPages {
 public:
  AcceptedPages();
  // The `issued` time of the newest page accepted from `url`; none before the first.
  std::optional<std::int64_t> NewestIssued(const std::wstring& url) const;
  // Records `issued` for `url` when it is newer than what is kept. False when
  // it cannot be written (the page is still taken; the next start checks
  // against the older time).
  bool Accept(const std::wstring& url, std::int64_t issued);

 private:
  std::wstring file_;
};

}  // namespace kvdl
