/*
 * Ties each setting's place in the document to its storage and its default. ForEachConfigField
 * hands a visitor the section, the key, the default and a reference to the field; parsing,
 * DescribeConfig and the lint vocabulary all go through it, so they agree on the names. A new
 * setting needs both a field in the record and an fn line: without the line it is never read, and
 * the lint calls its key unknown.
 */
#pragma once
// The settings record: one wide-string field per setting of the
// configuration document, named section.key after it. Values stay text;
// every reader converts its own (LenientInt, exact "yes" tests, SplitList).
#include <string>

namespace kvdl {

// A freshly built record holds empty strings, not the defaults. Those live in ForEachConfigField
// and reach the fields only when a visitor such as the one in ParseConfig stores them.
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
  // The reader compares section names letter by letter, so this spelling is part of the document
  // format. Changing it in the fn call would leave pages that use it on the default.
  struct { std::wstring enable; } httpEnalbe;
  struct { std::wstring clientname; } clientname;
  struct { std::wstring number; } httpSessionNumber;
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

// Calls fn(section, key, defaultValue, field) for every field in record order.
template <typename Record, typename Fn>
void ForEachConfigField(Record& c, Fn&& fn) {
  // The default "None" is ordinary text, so a field the page leaves out is not empty and an
  // empty() test does not detect it. The order of these calls is also the order of
  // DescribeConfig's report. No section name here begins with another one's full name, and new
  // ones should keep to that: headers match by prefix, so a section called helpUrlAlt could be
  // opened as helpUrl.
  fn(L"downloadersize", L"height", L"None", c.downloadersize.height);
  fn(L"downloadersize", L"width", L"None", c.downloadersize.width);
  fn(L"browsePos", L"posx", L"None", c.browsePos.posx);
  fn(L"browsePos", L"posy", L"None", c.browsePos.posy);
  fn(L"loadingbarPos", L"posx", L"None", c.loadingbarPos.posx);
  fn(L"loadingbarPos", L"posy", L"None", c.loadingbarPos.posy);
  fn(L"bannerPos", L"posx", L"None", c.bannerPos.posx);
  fn(L"bannerPos", L"posy", L"None", c.bannerPos.posy);
  fn(L"cancelPos", L"posx", L"None", c.cancelPos.posx);
  fn(L"cancelPos", L"posy", L"None", c.cancelPos.posy);
  fn(L"nextPos", L"posx", L"None", c.nextPos.posx);
  fn(L"nextPos", L"posy", L"None", c.nextPos.posy);
  fn(L"stopPos", L"posx", L"None", c.stopPos.posx);
  fn(L"stopPos", L"posy", L"None", c.stopPos.posy);
  fn(L"resumePos", L"posx", L"None", c.resumePos.posx);
  fn(L"resumePos", L"posy", L"None", c.resumePos.posy);
  fn(L"miniPos", L"posx", L"None", c.miniPos.posx);
  fn(L"miniPos", L"posy", L"None", c.miniPos.posy);
  fn(L"closePos", L"posx", L"None", c.closePos.posx);
  fn(L"closePos", L"posy", L"None", c.closePos.posy);
  fn(L"bFormPos", L"posx", L"None", c.bFormPos.posx);
  fn(L"bFormPos", L"posy", L"None", c.bFormPos.posy);
  fn(L"serverport", L"number", L"None", c.serverport.number);
  fn(L"agentName", L"name", L"None", c.agentName.name);
  fn(L"applicationName", L"name", L"None", c.applicationName.name);
  fn(L"httpEnalbe", L"enable", L"None", c.httpEnalbe.enable);
  fn(L"clientname", L"clientname", L"None", c.clientname.clientname);
  fn(L"httpSessionNumber", L"number", L"None", c.httpSessionNumber.number);
  fn(L"httpDLUrl", L"Urls", L"None", c.httpDLUrl.Urls);
  fn(L"peerSource", L"source", L"None", c.peerSource.source);
  fn(L"httptorrent", L"address", L"None", c.httptorrent.address);
  // Empty instead of "None", because OnDownloadNotify hands this text on to GameTorrentRefusal as
  // it stands, and empty means that no digest is pinned.
  fn(L"httptorrent", L"sha256", L"", c.httptorrent.sha256);
  fn(L"clientNamePos", L"pos", L"None", c.clientNamePos.pos);
  fn(L"helpPos", L"pos", L"None", c.helpPos.pos);
  fn(L"termPos", L"pos", L"None", c.termPos.pos);
  fn(L"clientDlPos", L"pos", L"None", c.clientDlPos.pos);
  fn(L"dlStatusPos", L"pos", L"None", c.dlStatusPos.pos);
  fn(L"reportUrl", L"url", L"None", c.reportUrl.url);
  fn(L"reportUrl", L"urlLog", L"None", c.reportUrl.urlLog);
  fn(L"navUrl", L"url", L"None", c.navUrl.url);
  fn(L"helpUrl", L"url", L"None", c.helpUrl.url);
  fn(L"termUrl", L"url", L"None", c.termUrl.url);
  // A page without this setting passes IsYes. The reader trims the value, so "bool = yes " passes
  // too, but "Yes" does not.
  fn(L"IfUseBanner", L"bool", L"yes", c.IfUseBanner.bool_);
  fn(L"SessionID", L"ID", L"None", c.SessionID.ID);
  fn(L"DLLUrl", L"url", L"url", c.DLLUrl.url);
  // Numbers are defaulted as text like everything else; whoever uses them converts them.
  fn(L"MaxConnection", L"num", L"200", c.MaxConnection.num);
  fn(L"HalfConnection", L"num", L"128", c.HalfConnection.num);
  fn(L"ReportTime", L"time", L"2", c.ReportTime.time);
}

// True only for the exact, case-sensitive value "yes".
inline bool IsYes(const std::wstring& value) { return value == L"yes"; }

}  // namespace kvdl
