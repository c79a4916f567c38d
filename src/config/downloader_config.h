#pragma once
// The settings record: one wide-string field per setting of the
// configuration document, named section.key after it. Values stay text; the
// download's values are read once from it (config/page_values.h), the
// window's layout by the skin.
#include <cstdint>
#include <optional>
#include <string>

namespace kvdl {

struct DownloaderConfig {
  struct Size { std::wstring height, width; };
  struct Point { std::wstring posx, posy; };
  struct Box { std::wstring pos; };

  Size downloadersize;
  Point browsePos;
  Point loadingbarPos;
  Point bannerPos;
  Point cancelPos;
  Point nextPos;
  Point stopPos;
  Point resumePos;
  Point miniPos;
  Point closePos;
  Point bFormPos;
  struct { std::wstring number; } serverport;
  struct { std::wstring name; } agentName;
  struct { std::wstring name; } applicationName;
  struct { std::wstring enable; } httpEnalbe;
  struct { std::wstring clientname; } clientname;
  struct { std::wstring number; } httpSessionNumber;
  struct { std::wstring mode; } httpUse;
  struct { std::wstring Urls; } httpDLUrl;
  struct { std::wstring source; } peerSource;
  // sha256: the torrent's SHA-256 in hex when the page pins it (empty: none).
  struct { std::wstring address, sha256; } httptorrent;
  Box clientNamePos;
  Box helpPos;
  Box termPos;
  Box clientDlPos;
  Box dlStatusPos;
  struct { std::wstring url, urlLog; } reportUrl;
  struct { std::wstring url; } navUrl;
  struct { std::wstring url; } helpUrl;
  struct { std::wstring url; } termUrl;
  // The trailing underscore is there because bool is a C++ keyword.
  struct { std::wstring bool_; } IfUseBanner;  // key "bool" in the document
  struct { std::wstring ID; } SessionID;
  struct { std::wstring url; } DLLUrl;
  struct { std::wstring num; } MaxConnection;
  struct { std::wstring num; } HalfConnection;
  struct { std::wstring time; } ReportTime;
};

// The range a number from the page is clamped to before it is used, so no
// value reaches the engine or a count that its reader cannot take.
struct NumberRange {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
};

// The one field table: calls fn(section, key, defaultValue, field, range)
// for every field in record order. `range` is declared for each number the
// download reads (PageValues); the other fields are text to their readers.
template <typename Record, typename Fn>
void ForEachConfigFieldWithRange(Record& c, Fn&& fn) {
  constexpr std::optional<NumberRange> kText;
  fn(L"downloadersize", L"height", L"None", c.downloadersize.height, kText);
  fn(L"downloadersize", L"width", L"None", c.downloadersize.width, kText);
  fn(L"browsePos", L"posx", L"None", c.browsePos.posx, kText);
  fn(L"browsePos", L"posy", L"None", c.browsePos.posy, kText);
  fn(L"loadingbarPos", L"posx", L"None", c.loadingbarPos.posx, kText);
  fn(L"loadingbarPos", L"posy", L"None", c.loadingbarPos.posy, kText);
  fn(L"bannerPos", L"posx", L"None", c.bannerPos.posx, kText);
  fn(L"bannerPos", L"posy", L"None", c.bannerPos.posy, kText);
  fn(L"cancelPos", L"posx", L"None", c.cancelPos.posx, kText);
  fn(L"cancelPos", L"posy", L"None", c.cancelPos.posy, kText);
  fn(L"nextPos", L"posx", L"None", c.nextPos.posx, kText);
  fn(L"nextPos", L"posy", L"None", c.nextPos.posy, kText);
  fn(L"stopPos", L"posx", L"None", c.stopPos.posx, kText);
  fn(L"stopPos", L"posy", L"None", c.stopPos.posy, kText);
  fn(L"resumePos", L"posx", L"None", c.resumePos.posx, kText);
  fn(L"resumePos", L"posy", L"None", c.resumePos.posy, kText);
  fn(L"miniPos", L"posx", L"None", c.miniPos.posx, kText);
  fn(L"miniPos", L"posy", L"None", c.miniPos.posy, kText);
  fn(L"closePos", L"posx", L"None", c.closePos.posx, kText);
  fn(L"closePos", L"posy", L"None", c.closePos.posy, kText);
  fn(L"bFormPos", L"posx", L"None", c.bFormPos.posx, kText);
  fn(L"bFormPos", L"posy", L"None", c.bFormPos.posy, kText);
  // The port of every peer source that names none; 0 names no port, which the engine refuses.
  fn(L"serverport", L"number", L"None", c.serverport.number, NumberRange{0, 65535});
  fn(L"agentName", L"name", L"None", c.agentName.name, kText);
  fn(L"applicationName", L"name", L"None", c.applicationName.name, kText);
  fn(L"httpEnalbe", L"enable", L"None", c.httpEnalbe.enable, kText);
  fn(L"clientname", L"clientname", L"None", c.clientname.clientname, kText);
  // Connections per mirror: the engine opens 1 to 16.
  fn(L"httpSessionNumber", L"number", L"None", c.httpSessionNumber.number, NumberRange{1, 16});
  // Exactly "fill": the mirrors only fill what the players cannot carry; anything else uses them
  // alongside the peers all the time.
  fn(L"httpUse", L"mode", L"None", c.httpUse.mode, kText);
  fn(L"httpDLUrl", L"Urls", L"None", c.httpDLUrl.Urls, kText);
  fn(L"peerSource", L"source", L"None", c.peerSource.source, kText);
  fn(L"httptorrent", L"address", L"None", c.httptorrent.address, kText);
  fn(L"httptorrent", L"sha256", L"", c.httptorrent.sha256, kText);
  fn(L"clientNamePos", L"pos", L"None", c.clientNamePos.pos, kText);
  fn(L"helpPos", L"pos", L"None", c.helpPos.pos, kText);
  fn(L"termPos", L"pos", L"None", c.termPos.pos, kText);
  fn(L"clientDlPos", L"pos", L"None", c.clientDlPos.pos, kText);
  fn(L"dlStatusPos", L"pos", L"None", c.dlStatusPos.pos, kText);
  fn(L"reportUrl", L"url", L"None", c.reportUrl.url, kText);
  fn(L"reportUrl", L"urlLog", L"None", c.reportUrl.urlLog, kText);
  fn(L"navUrl", L"url", L"None", c.navUrl.url, kText);
  fn(L"helpUrl", L"url", L"None", c.helpUrl.url, kText);
  fn(L"termUrl", L"url", L"None", c.termUrl.url, kText);
  fn(L"IfUseBanner", L"bool", L"yes", c.IfUseBanner.bool_, kText);
  fn(L"SessionID", L"ID", L"None", c.SessionID.ID, kText);
  fn(L"DLLUrl", L"url", L"url", c.DLLUrl.url, kText);
  // 0 leaves the engine's default; every connection holds a socket, and past a thousand the
  // player's file handles (usually 1024 a process) run out before the download gains anything.
  fn(L"MaxConnection", L"num", L"200", c.MaxConnection.num, NumberRange{0, 1000});
  // 0 leaves the engine's default; the engine starts this many connection attempts at once, and
  // the start-up raises the system's half-open limit to 512, which no more could pass.
  fn(L"HalfConnection", L"num", L"128", c.HalfConnection.num, NumberRange{0, 512});
  // Minutes between periodic reports; a day at most: further apart they tell the operator
  // nothing about a download, and 60 ticks a minute stay far inside the 32-bit countdown.
  fn(L"ReportTime", L"time", L"2", c.ReportTime.time, NumberRange{0, 1440});
}

// The same table for readers of names and defaults alone:
// fn(section, key, defaultValue, field).
template <typename Record, typename Fn>
void ForEachConfigField(Record& c, Fn&& fn) {
  ForEachConfigFieldWithRange(c, [&](const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     auto& field, const std::optional<NumberRange>&) {
    fn(section, key, defaultValue, field);
  });
}

// True only for the exact, case-sensitive value "yes".
inline bool IsYes(const std::wstring& value) { return value == L"yes"; }

}  // namespace kvdl
