// The scripted fake engine module: exports every entry point of dlbt_api.h
// (and the tool extensions), with states, progress, sizes, speeds and byte
// counts taken from a script, so that the program's progress tick, completion
// and reports can be tested deterministically. No network, no threads.
//
// Environment:
//   DLBT_FAKE_SCRIPT  path of the script (read at DLBT_Startup and at task
//                     creation; without it, one finished step)
//   DLBT_FAKE_LOG     path of a call log: every call appends one line, the
//                     entry point's name and its arguments separated by one
//                     blank (strings as UTF-8, wide ones too; null as "(null)")
//
// Script format: one directive per line; '#' starts a comment; blank lines
// are ignored. Numbers are decimal.
//   startup R          result of DLBT_Startup (default 1)
//   refuseport N       DLBT_Startup on port N fails (returns 0) whatever
//                      `startup` says, as when another program holds the port
//   port N             answer of DLBT_GetListenPort (default 6881)
//   xplimit N          answer of DLBT_GetCurrentXPLimit (default 0)
//   xpchange R         result of DLBT_ChangeXPConnectionLimit (default 0)
//   init H             handle returned by task creation; 0 = creation fails
//                      (default 1)
//   name TEXT          torrent name (rest of the line, UTF-8; default "fake")
//   nameresult R       result of DLBT_Downloader_GetTorrentName (default 0)
//   info R             result of DLBT_GetDownloaderInfo (default 0)
//   step STATE PROGRESS DOWNLOADED TOTAL SPEED [KEY=VALUE...]
//                      one step of the task. DOWNLOADED and TOTAL may be "-"
//                      for "no value" (all ones). Keys: http, server, peer
//                      (kernel byte counts), httpspeed, serverspeed, peerspeed,
//                      upspeed (kernel and record upload speed), uploaded,
//                      conn (record connections; also added to the kernel
//                      connection figure on each step), finished (record
//                      completion figure; default PROGRESS), error (answer
//                      of DLBT_Downloader_GetError).
//
// Steps advance on DLBT_Downloader_GetState: its first call answers with the
// first step, each later call with the next one; the last step repeats. While
// paused (DLBT_Downloader_Pause until DLBT_Downloader_Resume) the state is 4
// and the steps do not advance. Every other getter answers from the step last
// returned by DLBT_Downloader_GetState (the first step before any call).
// Calls with a handle other than the task's answer "no task" (0, no value,
// non-zero result). Example:
//   name GameClient
//   step 1 42.37 1610612736 4294967296 0
//   step 3 26.14 1610612736 4294967296 524288 http=1000 server=2000 peer=3000 conn=5
//   step 5 100 4294967296 4294967296 0
#include "dlbt_api.h"
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Step {
  int state = DLBT_STATE_FINISHED;
  float progress = 100.0f;
  unsigned long long downloaded = 0, total = 0;
  unsigned int speed = 0;
  std::map<std::string, double> keys;
  double Key(const char* k, double d = 0) const {
    auto it = keys.find(k);
    return it == keys.end() ? d : it->second;
  }
};

struct Script {
  int startup = 1;
  long long refusedPort = -1;
  unsigned short port = 6881;
  unsigned int xplimit = 0;
  int xpchange = 0;
  DLBT_HANDLE init = 1;
  std::string name = "fake";
  int nameResult = 0;
  int info = 0;
  std::vector<Step> steps;
};

Script g_script;
bool g_started = false;
DLBT_HANDLE g_task = 0;
bool g_paused = false;
size_t g_next = 0;     // index of the step the next GetState returns
size_t g_current = 0;  // index of the step last returned
unsigned int g_connectionFigure = 0;

unsigned long long Number(const std::string& s) {
  if (s == "-") return DLBT_NO_VALUE;
  return std::strtoull(s.c_str(), nullptr, 10);
}

void LoadScript() {
  g_script = Script();
  const char* path = std::getenv("DLBT_FAKE_SCRIPT");
  if (path) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
      auto hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      std::istringstream in(line);
      std::string word;
      if (!(in >> word)) continue;
      if (word == "startup") in >> g_script.startup;
      else if (word == "refuseport") in >> g_script.refusedPort;
      else if (word == "port") in >> g_script.port;
      else if (word == "xplimit") in >> g_script.xplimit;
      else if (word == "xpchange") in >> g_script.xpchange;
      else if (word == "init") in >> g_script.init;
      else if (word == "nameresult") in >> g_script.nameResult;
      else if (word == "info") in >> g_script.info;
      else if (word == "name") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
        g_script.name = rest;
      } else if (word == "step") {
        Step s;
        std::string down, total;
        in >> s.state >> s.progress >> down >> total >> s.speed;
        s.downloaded = Number(down);
        s.total = Number(total);
        std::string kv;
        while (in >> kv) {
          auto eq = kv.find('=');
          if (eq != std::string::npos) s.keys[kv.substr(0, eq)] = std::strtod(kv.c_str() + eq + 1, nullptr);
        }
        g_script.steps.push_back(s);
      }
    }
  }
  if (g_script.steps.empty()) g_script.steps.push_back(Step());
}

std::string Utf8(const wchar_t* w) { return w ? kvdl::ToUtf8(w) : "(null)"; }

std::string Str(const char* s) { return s ? s : "(null)"; }

template <class... A>
void Log(const char* name, const A&... args) {
  const char* path = std::getenv("DLBT_FAKE_LOG");
  if (!path) return;
  std::ostringstream line;
  line << name;
  ((line << ' ' << args), ...);
  line << '\n';
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line.str().c_str(), f);
    std::fclose(f);
  }
}

const Step* TaskStep(DLBT_HANDLE task) {
  if (!g_started || task == 0 || task != g_task) return nullptr;
  return &g_script.steps[g_current];
}

}  // namespace

extern "C" {

DLBT_API int DLBT_AddAppToWindowsXPFirewall(const wchar_t* programPath, const wchar_t* appName) {
  Log("DLBT_AddAppToWindowsXPFirewall", Utf8(programPath), Utf8(appName));
  return 1;
}

DLBT_API unsigned int DLBT_GetCurrentXPLimit(void) {
  Log("DLBT_GetCurrentXPLimit");
  return g_script.xplimit;
}

DLBT_API int DLBT_ChangeXPConnectionLimit(unsigned int limit) {
  Log("DLBT_ChangeXPConnectionLimit", limit);
  return g_script.xpchange;
}

DLBT_API int DLBT_Startup(unsigned int port, const char* protocolName, void* reserved, const char* swarmId) {
  Log("DLBT_Startup", port, Str(protocolName), reserved ? "(pointer)" : "(null)", Str(swarmId));
  LoadScript();
  const int result = static_cast<long long>(port) == g_script.refusedPort ? 0 : g_script.startup;
  g_started = result != 0;
  return result;
}

DLBT_API unsigned short DLBT_GetListenPort(void) {
  Log("DLBT_GetListenPort");
  return g_started ? g_script.port : 0;
}

DLBT_API void DLBT_AddServerIP(const char* address) { Log("DLBT_AddServerIP", Str(address)); }
DLBT_API void DLBT_SetUserAgent(const char* agent) { Log("DLBT_SetUserAgent", Str(agent)); }
DLBT_API void DLBT_DHT_Start(unsigned int port) { Log("DLBT_DHT_Start", port); }
DLBT_API void DLBT_SetEncryptSetting(int level, int option) { Log("DLBT_SetEncryptSetting", level, option); }
DLBT_API void DLBT_SetP2PTransferAsHttp(int a, int b) { Log("DLBT_SetP2PTransferAsHttp", a, b); }
DLBT_API void DLBT_SetMaxCacheSize(unsigned int size) { Log("DLBT_SetMaxCacheSize", size); }
DLBT_API void DLBT_SetMaxTotalConnection(int limit) { Log("DLBT_SetMaxTotalConnection", limit); }
DLBT_API void DLBT_SetMaxHalfOpenConnection(int limit) { Log("DLBT_SetMaxHalfOpenConnection", limit); }

DLBT_API DLBT_HANDLE DLBT_Downloader_Initialize_FromBuffer(const unsigned char* torrent, unsigned int size,
                                                           const wchar_t* saveFolder, const char* reserved, int a,
                                                           int b, int c, int d, int e, int f, int g) {
  Log("DLBT_Downloader_Initialize_FromBuffer", torrent ? "(bytes)" : "(null)", size, Utf8(saveFolder),
      Str(reserved), a, b, c, d, e, f, g);
  if (!g_started) return 0;
  LoadScript();
  g_task = g_script.init;
  g_paused = false;
  g_next = g_current = 0;
  g_connectionFigure = 0;
  return g_task;
}

DLBT_API void DLBT_Downloader_SetMaxSessionPerHttp(DLBT_HANDLE task, int count) {
  Log("DLBT_Downloader_SetMaxSessionPerHttp", task, count);
}

DLBT_API void DLBT_Downloader_AddHttpDownload(DLBT_HANDLE task, const char* url) {
  Log("DLBT_Downloader_AddHttpDownload", task, Str(url));
}

DLBT_API void DLBT_Downloader_AddPeerSource(DLBT_HANDLE task, const char* address, unsigned int port) {
  Log("DLBT_Downloader_AddPeerSource", task, Str(address), port);
}

DLBT_API int DLBT_Downloader_GetState(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetState", task);
  if (!TaskStep(task)) return DLBT_STATE_OTHER;
  if (g_paused) return DLBT_STATE_PAUSED;
  g_current = g_next;
  if (g_next + 1 < g_script.steps.size()) ++g_next;
  const Step& s = g_script.steps[g_current];
  g_connectionFigure += static_cast<unsigned>(s.Key("conn"));
  return s.state;
}

DLBT_API float DLBT_Downloader_GetProgress(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetProgress", task);
  const Step* s = TaskStep(task);
  return s ? s->progress : 0.0f;
}

DLBT_API unsigned long long DLBT_Downloader_GetDownloadedBytes(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetDownloadedBytes", task);
  const Step* s = TaskStep(task);
  return s ? s->downloaded : DLBT_NO_VALUE;
}

DLBT_API unsigned long long DLBT_Downloader_GetTotalFileSize(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetTotalFileSize", task);
  const Step* s = TaskStep(task);
  return s ? s->total : DLBT_NO_VALUE;
}

DLBT_API unsigned int DLBT_Downloader_GetDownloadSpeed(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetDownloadSpeed", task);
  const Step* s = TaskStep(task);
  return s && !g_paused ? s->speed : 0;
}

DLBT_API void DLBT_Downloader_Pause(DLBT_HANDLE task) {
  Log("DLBT_Downloader_Pause", task);
  if (TaskStep(task)) g_paused = true;
}

DLBT_API void DLBT_Downloader_Resume(DLBT_HANDLE task) {
  Log("DLBT_Downloader_Resume", task);
  if (TaskStep(task)) g_paused = false;
}

DLBT_API int DLBT_Downloader_IsPaused(DLBT_HANDLE task) {
  Log("DLBT_Downloader_IsPaused", task);
  return TaskStep(task) && g_paused ? 1 : 0;
}

DLBT_API int DLBT_Downloader_GetError(DLBT_HANDLE task) {
  Log("DLBT_Downloader_GetError", task);
  const Step* s = TaskStep(task);
  return s ? static_cast<int>(s->Key("error")) : DLBT_ERROR_NONE;
}

DLBT_API int DLBT_Downloader_GetTorrentName(DLBT_HANDLE task, wchar_t* buffer, int* length) {
  Log("DLBT_Downloader_GetTorrentName", task, buffer ? "(buffer)" : "(null)", length ? *length : -1);
  if (!TaskStep(task) || !length) return -1;
  if (g_script.nameResult != 0) return g_script.nameResult;
  std::wstring name = kvdl::FromUtf8(g_script.name);
  int needed = static_cast<int>(name.size()) + 1;
  if (!buffer) {
    *length = needed;
    return 0;
  }
  if (*length < needed) {
    *length = needed;
    return -2;
  }
  std::wmemcpy(buffer, name.c_str(), name.size() + 1);
  *length = needed;
  return 0;
}

DLBT_API void DLBT_Downloader_Release(DLBT_HANDLE task, int deleteFiles) {
  Log("DLBT_Downloader_Release", task, deleteFiles);
  if (TaskStep(task)) g_task = 0;
}

DLBT_API void DLBT_GetKernelInfo(void* kernelRecord) {
  Log("DLBT_GetKernelInfo");
  if (!kernelRecord) return;
  DLBT_KERNEL_INFO k;
  std::memset(&k, 0, sizeof k);
  if (g_started) {
    const Step& s = g_script.steps[g_current];
    k.uploadSpeed = static_cast<uint32_t>(s.Key("upspeed"));
    k.httpDownloaded = static_cast<uint64_t>(s.Key("http"));
    k.serverPeerDownloaded = static_cast<uint64_t>(s.Key("server"));
    k.peerDownloaded = static_cast<uint64_t>(s.Key("peer"));
    k.totalDownloaded = k.httpDownloaded + k.serverPeerDownloaded + k.peerDownloaded;
    k.totalUploaded = static_cast<uint64_t>(s.Key("uploaded"));
    k.httpSpeed = static_cast<uint32_t>(s.Key("httpspeed"));
    k.serverPeerSpeed = static_cast<uint32_t>(s.Key("serverspeed"));
    k.peerSpeed = static_cast<uint32_t>(s.Key("peerspeed"));
    k.connectionSeconds = g_connectionFigure;
  }
  std::memcpy(kernelRecord, &k, sizeof k);
}

DLBT_API int DLBT_GetDownloaderInfo(DLBT_HANDLE task, void* downloaderRecord) {
  Log("DLBT_GetDownloaderInfo", task);
  const Step* s = TaskStep(task);
  if (!s || !downloaderRecord) return -1;
  if (g_script.info != 0) return g_script.info;
  DLBT_DOWNLOADER_INFO d;
  std::memset(&d, 0, sizeof d);
  d.finished = static_cast<float>(s->Key("finished", s->progress));
  d.connections = static_cast<int32_t>(s->Key("conn"));
  d.downloadSpeed = g_paused ? 0 : s->speed;
  d.uploadSpeed = static_cast<uint32_t>(s->Key("upspeed"));
  d.uploaded = static_cast<uint64_t>(s->Key("uploaded"));
  std::memcpy(downloaderRecord, &d, sizeof d);
  return 0;
}

DLBT_API void DLBT_PreShutdown(void) { Log("DLBT_PreShutdown"); }

DLBT_API void DLBT_Shutdown(void) {
  Log("DLBT_Shutdown");
  g_started = false;
  g_task = 0;
}

DLBT_API void DLBT_SetUploadLimit(unsigned int bytesPerSecond) { Log("DLBT_SetUploadLimit", bytesPerSecond); }
DLBT_API void DLBT_SetDownloadLimit(unsigned int bytesPerSecond) { Log("DLBT_SetDownloadLimit", bytesPerSecond); }
DLBT_API void DLBT_Downloader_SetSuperSeeding(DLBT_HANDLE task, int on) {
  Log("DLBT_Downloader_SetSuperSeeding", task, on);
}
DLBT_API void DLBT_Downloader_SetHttpUse(DLBT_HANDLE task, int use) { Log("DLBT_Downloader_SetHttpUse", task, use); }

}  // extern "C"
