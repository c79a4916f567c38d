// The download workflow from Next to the engine's hand-over, and every way
// of ending it, against a configuration, torrent and module server on
// 127.0.0.1.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/engine_module_place.h"
#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "config/name_hash.h"
#include "config_page_edit.h"
#include "local_http_server.h"
#include "main_window_fixture.h"
#include "platform/digest.h"
#include "platform/message_queue.h"
#include "platform/recording_window_backend.h"
#include "sandbox.h"
#include "torrent_signer.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

// Unix seconds as 64 bits, the unit pages are signed with. Twenty years is 20 * 365 * 86400 =
// 630720000 s, and added to the present it passes what 32 signed bits hold.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The temporary stream is flushed and closed when the statement ends, so the bytes are on disk by
// the time a window is started. An existing file is replaced, and binary mode keeps module bytes
// unchanged.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own sandbox and server. The handlers read the fixture's members when a
// request comes in, so a test decides what is served by assigning page_, torrent_, moduleBytes_ or
// a status before it starts a window. Start() makes the window read the page, and
// NextUntilSettled() then runs the fetches.
class Workflow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("KVDL_CONFIG_URL", server_.Url("/ztConfig.aspx"));
    // Values set in the caller's own environment must not reach the tests. With no digest given,
    // the module at DLBT_MODULE_PATH is the accepted one; with no game key, unsigned pages and
    // torrents are taken.
    sandbox_.SetEnv("KVDL_ENGINE_SHA256", std::nullopt);
    sandbox_.SetEnv("KVDL_GAME_PUBLIC_KEY", std::nullopt);
    page_ = ReadFile(KVDL_SAMPLE_CONFIG);
    SetPageValue(page_, "httptorrent", "address", server_.Url("/files/game.torrent"));
    SetPageValue(page_, "DLLUrl", "url", server_.Url("/core/DLBT.so"));
    // Launcher() has this name built in, and the page-signing test looks for the same seven
    // characters to alter. Change all three together.
    SetPageValue(page_, "applicationName", "name", "Kv Game");
    SetPageValue(page_, "reportUrl", "urlLog", server_.Url("/reportlog.aspx"));
    // Read when a window starts; tests change it only between windows.
    server_.server().Get("/ztConfig.aspx", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(page_, "text/plain");
    });
    // The wait ends after 1000 * 10 ms = 10 s at the latest, so a test that fails before it clears
    // the flag does not block this handler for good.
    server_.server().Get("/files/game.torrent", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer while a test keeps the torrent back.
      for (int i = 0; i < 1000 && holdTorrent_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = torrentStatus_;
      res.set_content(torrent_, "application/x-bittorrent");
    });
    server_.server().Get("/core/DLBT.so", [this](const httplib::Request&, httplib::Response& res) {
      res.status = moduleStatus_;
      res.set_content(moduleBytes_, "application/octet-stream");
    });
    // Runs on a server thread while the test may be reading the list, hence the lock. Only the
    // status is kept, as text, in order of arrival.
    server_.server().Get("/reportlog.aspx", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(reportsMutex_);
      reportStatuses_.push_back(req.get_param_value("status"));
      res.set_content("OK", "text/plain");
    });
    // Kept apart from moduleBytes_, which tests overwrite, so that there is still a reference to
    // compare the installed file with.
    goodModule_ = ReadFile(DLBT_MODULE_PATH);
    moduleBytes_ = goodModule_;
    saveFolder_ = sandbox_ / "my \"game\" files";
  }
  // The qualified call is needed: the plain name would find this member, whose parameters are the
  // same, and recurse without end. ASSERT_TRUE leaves only this helper, so a missing section fails
  // the test but the caller carries on. Taking the page as an argument lets tests edit copies as
  // well as page_.
  static void SetPageValue(std::string& page, const std::string& section, const std::string& key,
                           const std::string& value) {
    ASSERT_TRUE(kvdl::testing::SetPageValue(page, section, key, value)) << section;
  }

  // The window owns the dialogs; the raw pointer is for scripting answers and reading messages,
  // and is good only as long as dlg lives. Moving a Started keeps it valid, because the dialogs
  // object itself stays where it is on the heap.
  struct Started {
    std::unique_ptr<kvdl::CKVReziDazudaDlg> dlg;
    ScriptedDialogs* dialogs;
  };
  // The dialogs' address is taken before ownership moves into the window. The result of
  // CreateAndInitialise is not checked here, because some tests start on a page that is to be
  // refused and judge the window by its messages.
  Started Start(kvdl::Services services = kvdl::DefaultServices()) {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    Started s{nullptr, dialogs.get()};
    s.dlg = std::make_unique<kvdl::CKVReziDazudaDlg>(kvdl::FromUtf8(saveFolder_.string()),
                                                     std::make_unique<kvdl::platform::RecordingWindowBackend>(),
                                                     std::move(dialogs), std::move(services));
    s.dlg->CreateAndInitialise();
    return s;
  }
  // Next, then the loop runs until the torrent's transfer has ended (the
  // window closed, or the engine took over).
  void NextUntilSettled(Started& s) {
    // Two ends count as settled: the window has gone, which is how a failure finishes, or the
    // engine module is loaded. The getter works on a thread of its own and its result arrives as a
    // message, so nothing would move on without pumping. After 30 s the wait fails, but the
    // assertion returns only from this helper and the caller's later checks still run.
    s.dlg->BeginDownload();
    ASSERT_TRUE(kvdl::platform::PumpMessagesUntil(
        [&] { return !s.dlg->IsCreated() || s.dlg->Task().Module().IsLoaded(); }, 30000));
  }
  // Counts over the server's whole life, so a test with several rows has to compare against the
  // count taken before the row.
  int ModuleRequests() {
    int n = 0;
    for (const auto& seen : server_.Seen()) n += seen.path == "/core/DLBT.so";
    return n;
  }
  fs::path ModulePlace() const { return sandbox_.Home() / ".local/share/VA VEVIVAZEZU/DLBT.so"; }
  // Holds only for the name put in the page by SetUp; a test that changes applicationName builds
  // its own paths.
  fs::path Launcher() const { return sandbox_.Home() / "Desktop/Kv Game.desktop"; }

  // The statuses of the event reports so far, in order.
  std::vector<std::string> ReportStatuses() {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    return reportStatuses_;
  }

  kvdl::testing::Sandbox sandbox_;
  LocalHttpServer server_;
  std::string page_;
  // Guards reportStatuses_ and nothing else. The other served values are protected by being
  // changed only when no request is under way.
  std::mutex reportsMutex_;
  std::vector<std::string> reportStatuses_;
  std::string goodModule_;
  std::string moduleBytes_;
  fs::path saveFolder_;
  // Bencoded {info: {name: "game"}}. With no length, piece length or pieces it makes no task, so
  // tests that need the engine to accept a torrent put a fuller one here.
  std::string torrent_ = "d4:infod4:name4:gameee";
  // Atomic because the test clears it while a handler is polling it, unlike the plain members
  // around it.
  std::atomic<bool> holdTorrent_{false};
  int torrentStatus_ = 200;
  int moduleStatus_ = 200;
};

// The rows follow the order of the work: torrent, module fetch, digest check, load. A torrent that
// fails makes no module request at all. A module with the wrong digest is not left in place, while
// one that passes the digest check but does not load stays there.
TEST_F(Workflow, FailuresShowTheirTextCloseOnceAndNeverLeaveABadModule) {
  struct Row {
    const char* name;
    int torrentStatus;
    int moduleStatus;
    std::string present;        // module bytes already in place ("" none)
    std::string served;         // module bytes the server gives
    // Needed to tell the two module failures apart: with the digest of "garbage" accepted, those
    // bytes pass the check and fail only when they are loaded.
    bool acceptGarbage;         // the accepted digest is that of "garbage"
    std::wstring message;       // "" = none: the module got loaded
    bool moduleLeft;            // a module file remains in place
    int moduleRequests;
    std::string logged;         // the reason's line on standard error starts so ("" none)
  };
  const std::string good = goodModule_;
  // The rows that load the real module come last: once loaded, the process
  // keeps it mapped under its path, so a later file there would not be read.
  const std::vector<Row> rows = {
      {"torrent 404", 404, 200, "", good, false, kvdl::kTorrentFailedText, false, 0,
       "kvdl: torrent from " + server_.Url("/files/game.torrent") + ": HTTP status 404"},
      {"module 404", 200, 404, "", good, false, kvdl::kCoreFetchFailedText, false, 1,
       "kvdl: engine module from " + server_.Url("/core/DLBT.so") + ": HTTP status 404"},
      {"fetched module with a wrong digest", 200, 200, "", "tampered", false, kvdl::kFetchedCoreLoadFailedText, false,
       1, "kvdl: engine module from " + server_.Url("/core/DLBT.so") + ": SHA-256 "},
      {"present accepted module that does not load", 200, 200, "garbage", good, true,
       kvdl::kPresentCoreLoadFailedText, true, 0, "kvdl: engine module " + ModulePlace().string() + " does not load: "},
      {"fetched accepted module that does not load", 200, 200, "", "garbage", true, kvdl::kFetchedCoreLoadFailedText,
       true, 1, "kvdl: engine module " + ModulePlace().string() + " does not load: "},
      {"present wrong module replaced by a good one", 200, 200, "stale half", good, false, L"", true, 1, ""},
      {"present good module loaded without a request", 200, 200, good, "unused", false, L"", true, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Shared by the removal here and the directory walk at the end of the row. In both, a file or
    // folder that does not exist is no error: the walk simply has nothing to visit.
    std::error_code ignored;
    fs::remove(ModulePlace(), ignored);
    if (!row.present.empty()) WriteFile(ModulePlace(), row.present);
    torrentStatus_ = row.torrentStatus;
    moduleStatus_ = row.moduleStatus;
    moduleBytes_ = row.served;
    std::string garbageDigest;
    if (row.acceptGarbage) {
      // The digest function reads a file, so the bytes are written to one first, outside the
      // module's folder, where the walk at the end would object to it.
      WriteFile(sandbox_ / "garbage", "garbage");
      garbageDigest = kvdl::platform::Sha256FileHex((sandbox_ / "garbage").string());
    }
    // Set in every row, to no value as well, or the digest accepted for one row would still be in
    // force in the next. The explicit optional gives both branches of the conditional a common
    // type.
    sandbox_.SetEnv("KVDL_ENGINE_SHA256", row.acceptGarbage ? std::optional<std::string>(garbageDigest) : std::nullopt);
    const int requestsBefore = ModuleRequests();

    Started s = Start();
    // Capture starts after the window has read its page, so only what the torrent and module steps
    // write is judged. NextUntilSettled returns here even when its assertion fails, so the capture
    // is always ended before the next row begins one.
    testing::internal::CaptureStderr();
    NextUntilSettled(s);
    const std::string logged = testing::internal::GetCapturedStderr();
    if (row.logged.empty()) {
      EXPECT_EQ(logged.find("kvdl:"), std::string::npos) << logged;
    } else {
      // What failed and why, on one line of its own.
      const size_t at = logged.find(row.logged);
      // Only the start of the line is compared, since the digest or the loader's own explanation
      // follows it. The two checks after this one make sure that it begins a line and that the
      // line is finished.
      ASSERT_NE(at, std::string::npos) << logged;
      EXPECT_TRUE(at == 0 || logged[at - 1] == '\n') << logged;
      EXPECT_NE(logged.find('\n', at), std::string::npos) << logged;
    }
    if (row.message.empty()) {
      // The module loaded and the engine started; what the task set-up makes
      // of the test's torrent bytes is another test's matter.
      for (const std::wstring& message : s.dialogs->messages) {
        EXPECT_NE(message, kvdl::kPresentCoreLoadFailedText);
        EXPECT_NE(message, kvdl::kFetchedCoreLoadFailedText);
        EXPECT_NE(message, kvdl::kCoreFetchFailedText);
        EXPECT_NE(message, kvdl::kTorrentFailedText);
      }
      // Proves which bytes won: "stale half" was replaced by the fetched module, and the good
      // module already in place was not overwritten by the served "unused".
      EXPECT_EQ(ReadFile(ModulePlace()), good);
      // The task set-up may already have closed the window by itself. Either way it has to be
      // closed before the release count is checked below.
      if (s.dlg->IsCreated()) s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
    } else {
      ASSERT_EQ(s.dialogs->messages.size(), 1u);
      EXPECT_EQ(s.dialogs->messages[0], row.message);
      EXPECT_FALSE(s.dlg->IsCreated());
    }
    EXPECT_EQ(s.dlg->ReleaseCount(), 1);
    // Tells whether this window's module object still holds the module, not whether the process
    // has it mapped.
    EXPECT_FALSE(s.dlg->Task().Module().IsLoaded());
    EXPECT_EQ(fs::exists(ModulePlace()), row.moduleLeft);
    EXPECT_EQ(ModuleRequests() - requestsBefore, row.moduleRequests);
    // Nothing half-written is left beside the module.
    for (const auto& entry : fs::directory_iterator(ModulePlace().parent_path(), ignored)) {
      EXPECT_EQ(entry.path().filename(), "DLBT.so");
    }
  }
}

TEST_F(Workflow, TheEngineStartIsReportedAsAFirstRunOrAResumedOne) {
  WriteFile(ModulePlace(), goodModule_);
  // The first run leaves its session behind, so the second one resumes it.
  // The test's torrent bytes make no task: "Initialize failed" (6) closes
  // each run, which then reports 1 or 9.
  const struct {
    const char* name;
    bool resumed;
    std::vector<std::string> statuses;
  } runs[] = {
      {"first run", false, {"4", "6", "1"}},
      {"resumed run", true, {"8", "6", "9"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    // The server's list grows across both runs, so each run is judged by what comes after this
    // mark. The first starts at 0 and adds three statuses; the second starts at 3 and must add 8,
    // 6, 9.
    const size_t before = ReportStatuses().size();
    Started s = Start();
    ASSERT_EQ(s.dlg->Resumed(), run.resumed);
    NextUntilSettled(s);
    if (s.dlg->IsCreated()) s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
    // Event reports leave from the window's queue: wait until it has sent them.
    s.dlg->EventReports().Drain(kvdl::kEventReportDrainBound);
    // One copy is taken so that both iterators below come from the same vector; two calls would
    // give iterators into two different ones.
    const std::vector<std::string> all = ReportStatuses();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), run.statuses);
  }
}

// The first row shows that an unsigned torrent is enough when no key is set; the others show that
// with a key only an unaltered torrent signed by the matching private key is taken.
TEST_F(Workflow, WithAGameKeyOnlyTheOperatorsSignedTorrentReachesTheEngine) {
  // The module is in place, so a torrent that is taken reaches the engine
  // without a module request.
  WriteFile(ModulePlace(), goodModule_);
  const std::string keys = KVDL_FIXTURES_DIR "/keys/";
  kvdl::TorrentSigner operatorKey(keys + "operator.pem");
  kvdl::TorrentSigner otherKey(keys + "other.pem");
  // Unlike the fixture's torrent this one can make a task: 5 bytes in pieces of 16384 are one
  // piece, so pieces holds a single 20-byte hash.
  const std::string unsignedTorrent =
      "d4:infod6:lengthi5e4:name8:kvdlgame12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee";
  const std::string signedTorrent = operatorKey.Sign(unsignedTorrent).value_or("");
  std::string altered = signedTorrent;
  // Swaps the 11 characters of the length entry for 11 others, so the file size goes from 5 to 6
  // and the bencoding stays well formed. What is refused is therefore the stale signature and not
  // a broken torrent.
  altered.replace(altered.find("6:lengthi5e"), 11, "6:lengthi6e");
  const std::string operatorPublic = keys + "operator.pub.pem";
  struct Row {
    const char* name;
    std::optional<std::string> key;  // $KVDL_GAME_PUBLIC_KEY
    std::string torrent;
    bool taken;
  };
  const Row rows[] = {
      {"unsigned, no key", std::nullopt, unsignedTorrent, true},
      {"signed, with the operator's key", operatorPublic, signedTorrent, true},
      {"changed after signing", operatorPublic, altered, false},
      {"signed by another key", operatorPublic, otherKey.Sign(unsignedTorrent).value_or(""), false},
      {"unsigned, with the operator's key", operatorPublic, unsignedTorrent, false},
  };
  // With a key the page must be signed too.
  const std::string unsignedPage = page_;
  // Issued now and good for 86400 s, a day. The same page serves all rows, so a refusal below can
  // only come from the torrent.
  page_ = operatorKey.SignPage(unsignedPage, Now(), Now() + 86400).value_or("");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sandbox_.SetEnv("KVDL_GAME_PUBLIC_KEY", row.key);
    torrent_ = row.torrent;
    ::testing::internal::CaptureStderr();
    Started s = Start();
    NextUntilSettled(s);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::size_t refusal = errors.find("kvdl: torrent refused: ");
    if (row.taken) {
      EXPECT_TRUE(s.dialogs->messages.empty());
      EXPECT_TRUE(s.dlg->Task().Module().IsLoaded());
      EXPECT_NE(s.dlg->Task().Handle(), 0u) << "the engine took the torrent";
      EXPECT_EQ(refusal, std::string::npos) << errors;
      if (s.dlg->IsCreated()) s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
    } else {
      EXPECT_EQ(s.dialogs->messages, (std::vector<std::wstring>{kvdl::kTorrentFailedText}));
      EXPECT_FALSE(s.dlg->IsCreated());
      EXPECT_FALSE(s.dlg->Task().Module().IsLoaded());
      EXPECT_EQ(s.dlg->Task().Handle(), 0u);
      // The reason, on one line of standard error.
      ASSERT_NE(refusal, std::string::npos) << errors;
      // Searching again from one past the first hit shows that the refusal is written only once.
      EXPECT_EQ(errors.find("kvdl: torrent refused: ", refusal + 1), std::string::npos) << errors;
    }
    // Reached with the window closed in both branches: a refusal closes it by itself, a taken
    // torrent leaves it to the close request above.
    EXPECT_EQ(s.dlg->ReleaseCount(), 1);
  }
  // Covers all rows together. The module was already in place, and a refused torrent must not
  // cause a request either.
  EXPECT_EQ(ModuleRequests(), 0);
}

// The rows share one sandbox and depend on their order: the issue time of the newest page taken is
// remembered from row to row. Once "signed" has been taken with issue time now, a page issued a
// day earlier is refused, while later pages issued at exactly now are still good.
TEST_F(Workflow, WithAGameKeyOnlyASignedCurrentPageIsTakenAndItsTorrentPinHolds) {
  WriteFile(ModulePlace(), goodModule_);
  const std::string keys = KVDL_FIXTURES_DIR "/keys/";
  const std::string operatorPublic = keys + "operator.pub.pem";
  kvdl::TorrentSigner operatorKey(keys + "operator.pem");
  kvdl::TorrentSigner otherKey(keys + "other.pem");
  torrent_ = operatorKey.Sign("d4:infod6:lengthi5e4:name8:kvdlgame12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee")
                 .value_or("");
  const std::int64_t now = Now(), day = 86400;
  const std::string plain = page_;
  std::string pinned = plain, mispinned = plain;
  // The pin is written before the page is signed, as the signature covers it. The other copy gets
  // a well-formed digest of different bytes, so its row fails on the comparison and not on the
  // pin's form.
  SetPageValue(pinned, "httptorrent", "sha256", kvdl::platform::Sha256Hex(std::string_view(torrent_)));
  SetPageValue(mispinned, "httptorrent", "sha256", kvdl::platform::Sha256Hex(std::string_view("other bytes")));
  const std::string current = operatorKey.SignPage(plain, now, now + 30 * day).value_or("");
  std::string changed = current;
  // Same length, one letter different: the smallest change to the text that the signature has to
  // notice.
  changed.replace(changed.find("Kv Game"), 7, "Kv Gamf");
  // What the signature covers takes in the times: a later expiry cannot be written in.
  std::string stretched = operatorKey.SignPage(plain, now - 40 * day, now - 10 * day).value_or("");
  // Skips the 8 characters of "expires=" and overwrites the first digit, so a time such as
  // 1700000000 becomes 9700000000. The page no longer looks expired, and only the signature can
  // give it away.
  stretched.replace(stretched.find("expires=") + 8, 1, "9");

  const std::int64_t twentyYears = 20 * 365 * day;
  const std::string pageUrl = server_.Url("/ztConfig.aspx");

  // A refused page ends the run while the window is starting; a refused torrent ends it only after
  // Next. The row's end therefore also decides whether Next is pressed.
  enum class End { kTaken, kPageRefused, kTorrentRefused };
  struct Row {
    const char* name;
    std::optional<std::string> key;  // $KVDL_GAME_PUBLIC_KEY
    std::string page;
    End end;
    const char* reason;  // on standard error
    std::string url = "";  // the page's address when not the usual one
  };
  // Some pages have more than one thing wrong, and the reason expected fixes the order of the
  // checks. The expired page is also older than the newest taken, yet its expiry is named. The one
  // that expires a second before its issue has also expired, yet its impossible span is named.
  const Row rows[] = {
      {"signed", operatorPublic, current, End::kTaken, ""},
      {"changed after signing", operatorPublic, changed, End::kPageRefused, "signature is not valid"},
      {"signed by another key", operatorPublic, otherKey.SignPage(plain, now, now + day).value_or(""),
       End::kPageRefused, "signature is not valid"},
      {"unsigned", operatorPublic, plain, End::kPageRefused, "the page is not signed"},
      {"expired", operatorPublic, operatorKey.SignPage(plain, now - 40 * day, now - 10 * day).value_or(""),
       End::kPageRefused, "the page expired"},
      {"expiry changed after signing", operatorPublic, stretched, End::kPageRefused, "signature is not valid"},
      {"older than the last one taken", operatorPublic, operatorKey.SignPage(plain, now - day, now + day).value_or(""),
       End::kPageRefused, "before the newest page \"config\" taken"},
      {"older, at another spelling of the address", operatorPublic,
       operatorKey.SignPage(plain, now - day, now + day).value_or(""), End::kPageRefused,
       "before the newest page \"config\" taken", pageUrl + "?v=2"},
      // A signing machine's clock twenty years ahead: refused, and never the
      // newest page, so that the next real page is still taken.
      {"issued twenty years ahead", operatorPublic,
       operatorKey.SignPage(plain, now + twentyYears, now + twentyYears + day).value_or(""), End::kPageRefused,
       "ahead of this machine's clock"},
      {"signed, after a page from the future", operatorPublic, current, End::kTaken, ""},
      {"expiring before it was issued", operatorPublic, operatorKey.SignPage(plain, now, now - 1).value_or(""),
       End::kPageRefused, "not within 366 days after it was issued"},
      {"expiring in 10^17 s", operatorPublic, operatorKey.SignPage(plain, now, 999999999999999999).value_or(""),
       End::kPageRefused, "not within 366 days after it was issued"},
      {"torrent differing from the pin", operatorPublic, operatorKey.SignPage(mispinned, now, now + day).value_or(""),
       End::kTorrentRefused, "torrent refused: its SHA-256 differs"},
      {"torrent as pinned", operatorPublic, operatorKey.SignPage(pinned, now, now + day).value_or(""), End::kTaken,
       ""},
      {"signed, read without a key", std::nullopt, current, End::kTaken, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A page that could not be signed comes out empty. Stopping here keeps such a row from passing
    // as a refusal for the wrong reason.
    ASSERT_FALSE(row.page.empty());
    sandbox_.SetEnv("KVDL_GAME_PUBLIC_KEY", row.key);
    const std::string url = row.url.empty() ? pageUrl : row.url;
    // Set again in each row, so that the other spelling of the address does not carry over into
    // the rows after it.
    sandbox_.SetEnv("KVDL_CONFIG_URL", url);
    page_ = row.page;
    ::testing::internal::CaptureStderr();
    Started s = Start();
    if (row.end != End::kPageRefused) NextUntilSettled(s);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(row.reason), std::string::npos) << errors;
    switch (row.end) {
      case End::kTaken:
        EXPECT_TRUE(s.dialogs->messages.empty());
        EXPECT_NE(s.dlg->Task().Handle(), 0u) << "the engine took the torrent";
        // The program's own refusals; the engine may log a mirror's refused connection.
        EXPECT_EQ(errors.find("page refused"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("torrent refused"), std::string::npos) << errors;
        break;
      case End::kPageRefused:
        // The same end as a page that cannot be read.
        EXPECT_EQ(s.dialogs->messages, (std::vector<std::wstring>{kvdl::kConnectFailedText}));
        // Tells this end apart from a failure later in the download, which has a message of its
        // own.
        EXPECT_TRUE(s.dlg->ConnectFailed());
        EXPECT_NE(errors.find("kvdl: configuration page " + url + ": page refused: "), std::string::npos) << errors;
        break;
      case End::kTorrentRefused:
        EXPECT_EQ(s.dialogs->messages, (std::vector<std::wstring>{kvdl::kTorrentFailedText}));
        EXPECT_FALSE(s.dlg->Task().Module().IsLoaded()) << "refused before the engine starts";
        break;
    }
    // The checks above look at the task and module first, since a window whose torrent was taken
    // is still open at that point.
    if (s.dlg->IsCreated()) s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(s.dlg->IsCreated());
  }
}

TEST_F(Workflow, AGetterThatCannotStartEndsWithItsMessage) {
  kvdl::Services services = kvdl::DefaultServices();
  // An empty pointer stands for a getter that could not be made. The failure comes inside
  // BeginDownload itself, so the message can be checked without pumping.
  services.makeFileGetter = [] { return std::unique_ptr<kvdl::CAsyncGetHttpFile>(); };
  Started s = Start(std::move(services));
  s.dlg->BeginDownload();
  EXPECT_EQ(s.dialogs->messages, (std::vector<std::wstring>{kvdl::kTorrentStartFailedText}));
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);
}

TEST_F(Workflow, AFolderThatCannotBeWrittenIsRefusedOnNext) {
  WriteFile(sandbox_ / "a file", "x");
  // A folder below a regular file cannot be created by any user, so the test does not depend on
  // permissions, which root would pass over.
  saveFolder_ = sandbox_ / "a file" / "below";
  Started s = Start();
  s.dlg->BeginDownload();
  EXPECT_EQ(s.dialogs->messages, (std::vector<std::wstring>{kvdl::kFolderUnusableText}));
  // The window stays on the page where the folder is chosen, so another one can be picked.
  EXPECT_EQ(s.dlg->m_nPage, kvdl::PAGE_SETUP);
  EXPECT_TRUE(s.dlg->IsCreated());
  EXPECT_TRUE(server_.Seen().size() == 1u) << "only the configuration page was asked for";
}

TEST_F(Workflow, ClosingWhileTheTorrentIsOnItsWayReleasesOnceAndStopsTheGetter) {
  holdTorrent_ = true;
  Started s = Start();
  s.dlg->BeginDownload();
  // Shows that the transfer is still under way, without which the close below would not be testing
  // anything.
  ASSERT_EQ(s.dlg->m_nPage, kvdl::PAGE_STARTING);
  // Both timers are set by hand, as the download has not got far enough to need them. They let the
  // test see that closing stops them.
  s.dlg->SetTimer(kvdl::CKVReziDazudaDlg::TIMER_PROGRESS, 1000);
  s.dlg->SetTimer(kvdl::CKVReziDazudaDlg::TIMER_PEER_SOURCE, 40000);
  s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
  // Let go only after the close has been handled, so the window went away while the answer was
  // still being held back.
  holdTorrent_ = false;
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);
  EXPECT_FALSE(s.dlg->Torrent().Getter()->HasThread());
  EXPECT_FALSE(s.dlg->Task().Module().IsLoaded());
  EXPECT_FALSE(s.dlg->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PROGRESS));
  EXPECT_FALSE(s.dlg->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PEER_SOURCE));
  // Late messages find nothing to act on.
  s.dlg->Send(kvdl::platform::WM_TIMER, kvdl::CKVReziDazudaDlg::TIMER_PROGRESS, 0);
  // The condition is never true, so the loop runs for the full 200 ms and gives a late notice from
  // the getter time to arrive.
  kvdl::platform::PumpMessagesUntil([] { return false; }, 200);
  EXPECT_TRUE(s.dialogs->messages.empty());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);
  EXPECT_FALSE(fs::exists(ModulePlace()));
}

// The folder ends in a backslash, which left unescaped would swallow the closing quote of the Exec
// argument, and "$HOME" has to come through as plain text. The check is a round trip: what the
// desktop parses out of the launcher must equal saveFolder_ byte for byte.
TEST_F(Workflow, LeavingForLaterWritesALauncherThatStartsOnTheSameFolder) {
  // Quotes, a blank, "$" and "%" (which an Exec line doubles) in the folder.
  saveFolder_ = sandbox_ / "my \"game\" $HOME 100%game files\\";
  Started s = Start();
  s.dialogs->answers = {kvdl::IDOK};
  s.dlg->StopPrompt();
  EXPECT_EQ(s.dialogs->asked.at(0), (std::vector<std::wstring>{kvdl::kResumeLaterText}));
  EXPECT_TRUE(s.dlg->Resumed());
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);

  ASSERT_TRUE(fs::exists(Launcher()));
  // The mask keeps the set-id and sticky bits, so the mode has to be exactly 0755 with none of
  // those set.
  EXPECT_EQ(fs::status(Launcher()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  const std::string validate = "desktop-file-validate '" + Launcher().string() + "'";
  // Needs desktop-file-validate on the machine. The quotes keep the blank in "Kv Game.desktop"
  // from splitting the path in the shell.
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadFile(Launcher());

  // The desktop's own parsing gives back the launcher's name, and the
  // program and the folder as two arguments ("%%" is an Exec line's "%").
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(Launcher().c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Kv Game");
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
  ASSERT_EQ(g_strv_length(argv), 2u);
  std::string folder = argv[1];
  // Parsing undoes the quoting but leaves "%%" alone. One of each pair is erased and the search
  // moves past the one kept, so "100%%game" gives "100%game" and a run of four would give two.
  for (size_t at = 0; (at = folder.find("%%", at)) != std::string::npos; ++at) folder.erase(at, 1);
  EXPECT_EQ(folder, saveFolder_.string());
  g_strfreev(argv);
  g_object_unref(info);

  // A start with that folder offers it and counts as resumed.
  Started again = Start();
  EXPECT_EQ(again.dlg->m_strSaveFolder, kvdl::FromUtf8(saveFolder_.string()));
  // Leaving for later kept the session file, and that is what makes this start a resumed one.
  EXPECT_TRUE(again.dlg->Resumed());
}

TEST_F(Workflow, NoThenCancelChangesNothingAndNoThenOkDiscards) {
  WriteFile(ModulePlace(), goodModule_);
  Started s = Start();
  s.dialogs->answers = {kvdl::IDOK};
  Started first = std::move(s);
  // Answering OK leaves for later, which writes both the launcher and the session file that the
  // next window resumes from.
  first.dlg->StopPrompt();  // leaves a launcher behind
  ASSERT_TRUE(fs::exists(Launcher()));

  Started resumed = Start();
  const fs::path session =
      kvdl::ToUtf8(kvdl::SessionFilePath(kvdl::FromUtf8((sandbox_.Home() / ".cache/kvdl/").string()),
                                         resumed.dlg->m_pConfig->agentName.name));
  ASSERT_TRUE(fs::exists(session));
  // No to resuming later brings up the confirmation, and Cancel there backs out. The window must
  // still be usable, which the second StopPrompt on it goes on to show.
  resumed.dialogs->answers = {kvdl::IDNO, kvdl::IDCANCEL};
  resumed.dlg->StopPrompt();
  EXPECT_TRUE(resumed.dlg->IsCreated());
  EXPECT_EQ(resumed.dialogs->asked.size(), 2u);
  EXPECT_EQ(resumed.dialogs->asked[1],
            (std::vector<std::wstring>{kvdl::kCancelDownloadText, kvdl::kFilesDeletedText}));

  resumed.dialogs->answers = {kvdl::IDNO, kvdl::IDOK};
  resumed.dlg->StopPrompt();
  EXPECT_FALSE(resumed.dlg->IsCreated());
  EXPECT_FALSE(resumed.dlg->Resumed());
  EXPECT_EQ(resumed.dlg->ReleaseCount(), 1);
  // Discarding removes what belongs to this download, its launcher and its session, but not the
  // module, which other downloads can use.
  EXPECT_FALSE(fs::exists(Launcher()));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_TRUE(fs::exists(ModulePlace())) << "the module stays installed";
}

// The name comes from the page and must not steer the path. The expected names show the rule:
// leading dots and slashes go, a separator inside becomes "_", and ".." leaves nothing, so "Game"
// is used.
TEST_F(Workflow, PageNamesGiveOneLauncherInTheDesktopAndDiscardRemovesOnlyOurs) {
  const fs::path desktop = sandbox_.Home() / "Desktop";
  const std::pair<const char*, const char*> names[] = {
      {"../../Outside/Evil", "Outside_Evil.desktop"},
      {"../.config/autostart/x", "config_autostart_x.desktop"},
      {"..", "Game.desktop"},
  };
  for (const auto& [name, file] : names) {
    SetPageValue(page_, "applicationName", "name", name);
    Started left = Start();
    left.dialogs->answers = {kvdl::IDOK};
    left.dlg->StopPrompt();
    EXPECT_EQ(fs::exists(desktop / file), true) << name;
    EXPECT_NE(ReadFile(desktop / file).find("\nX-KVDL-Folder="), std::string::npos) << name;
    // These are the places the raw names would have reached from the desktop: "../../Outside" lies
    // beside the home folder, and "../.config/autostart" lies inside it.
    EXPECT_FALSE(fs::exists(sandbox_.Home().parent_path() / "Outside")) << name;
    EXPECT_FALSE(fs::exists(sandbox_.Home() / ".config/autostart")) << name;

    Started discarded = Start();
    discarded.dialogs->answers = {kvdl::IDNO, kvdl::IDOK};
    discarded.dlg->StopPrompt();
    EXPECT_FALSE(discarded.dlg->IsCreated());
    EXPECT_FALSE(fs::exists(desktop / file)) << name << ": our own launcher for this download goes";
  }

  // A file of that name that this program did not write survives Yes and
  // No -> OK; so does our launcher for another download folder. Yes then
  // writes this download's launcher under the next free name.
  SetPageValue(page_, "applicationName", "name", "Victim");
  // Has the same name as the page's application but no X-KVDL-Folder line, the mark that the
  // program's own launchers carry.
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Victim\nExec=victim\n";
  WriteFile(desktop / "Victim.desktop", foreign);
  Started yes = Start();
  yes.dialogs->answers = {kvdl::IDOK};
  yes.dlg->StopPrompt();
  EXPECT_TRUE(yes.dlg->Resumed());
  EXPECT_EQ(ReadFile(desktop / "Victim.desktop"), foreign);
  EXPECT_NE(ReadFile(desktop / "Victim (2).desktop").find("X-KVDL-Folder="), std::string::npos);
  Started no = Start();
  no.dialogs->answers = {kvdl::IDNO, kvdl::IDOK};
  no.dlg->StopPrompt();
  EXPECT_EQ(ReadFile(desktop / "Victim.desktop"), foreign);
  EXPECT_FALSE(fs::exists(desktop / "Victim (2).desktop")) << "this download's own launcher goes";

  // With the foreign file gone the plain name is free again, so the next launcher is written as
  // "Victim.desktop" without a number.
  fs::remove(desktop / "Victim.desktop");
  Started other = Start();
  other.dialogs->answers = {kvdl::IDOK};
  other.dlg->StopPrompt();
  const std::string ours = ReadFile(desktop / "Victim.desktop");
  ASSERT_NE(ours.find("X-KVDL-Folder="), std::string::npos);
  // The page and the application name stay the same and only the folder differs, so the folder
  // recorded in the launcher is all that can tell the two downloads apart.
  saveFolder_ = sandbox_ / "another download";
  Started elsewhere = Start();
  elsewhere.dialogs->answers = {kvdl::IDNO, kvdl::IDOK};
  elsewhere.dlg->StopPrompt();
  EXPECT_EQ(ReadFile(desktop / "Victim.desktop"), ours);
  Started elsewhereLater = Start();
  elsewhereLater.dialogs->answers = {kvdl::IDOK};
  elsewhereLater.dlg->StopPrompt();
  EXPECT_EQ(ReadFile(desktop / "Victim.desktop"), ours) << "another download's launcher is never replaced";
  EXPECT_NE(ReadFile(desktop / "Victim (2).desktop").find("another download"), std::string::npos);
}

TEST_F(Workflow, ModuleFolderOthersCanWriteInIsNotUsed) {
  const fs::path shared = ModulePlace().parent_path();
  fs::create_directories(shared);
  // Set after the folder is made, because the process's umask would take the write bits off a mode
  // given at creation.
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::EngineModulePath()), (sandbox_.Home() / ".cache/kvdl/VA VEVIVAZEZU/DLBT.so").string());
  Started s = Start();
  NextUntilSettled(s);
  // Other messages are allowed: the fixture's torrent makes no task, and that failure has nothing
  // to do with where the module went.
  for (const std::wstring& message : s.dialogs->messages) {
    EXPECT_NE(message, kvdl::kFetchedCoreLoadFailedText);
    EXPECT_NE(message, kvdl::kCoreFetchFailedText);
  }
  if (s.dlg->IsCreated()) s.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
  EXPECT_EQ(ReadFile(sandbox_.Home() / ".cache/kvdl/VA VEVIVAZEZU/DLBT.so"), goodModule_);
  EXPECT_FALSE(fs::exists(ModulePlace())) << "nothing fetched into the shared folder";
  // The fallback folder must be 0700, closed to everyone but its owner, or it would be no better
  // than the one passed over.
  EXPECT_EQ(fs::status(sandbox_.Home() / ".cache/kvdl/VA VEVIVAZEZU").permissions() & fs::perms::all,
            fs::perms::owner_all);

  // The group may list and enter the folder but not write in it. Only write access for others
  // rules a folder out, so the usual place is used again.
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::EngineModulePath()), ModulePlace().string()) << "the user's own folder, 0750";
}

}  // namespace
