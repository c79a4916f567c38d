/* The engine interface: the C entry points of the engine module DLBT.so
 * (DLBT.dll on Windows).
 *
 * Shared by the module (engine/), the program (which loads the module with
 * dlopen or LoadLibraryW and binds every entry point by name, never linking it), the scripted
 * fake module (tests/fake_engine/) and the operator tools (tools/).
 *
 * Every function has C linkage and is exported under exactly the name below.
 * For binding by name, each has a matching pointer type PFN_<name>.
 * Calls come from one thread; every call is safe after a failed call.
 */
#ifndef DLBT_API_H
#define DLBT_API_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DLBT_BUILDING_MODULE) && defined(_WIN32)
#define DLBT_API __declspec(dllexport)
#elif defined(DLBT_BUILDING_MODULE)
#define DLBT_API __attribute__((visibility("default")))
#else
#define DLBT_API
#endif

typedef unsigned int DLBT_HANDLE; /* task handle, 0 = none or failed */

/* Task states returned by DLBT_Downloader_GetState. */
enum {
  DLBT_STATE_OTHER = 0,
  DLBT_STATE_CHECKING = 1,
  DLBT_STATE_DOWNLOADING = 3,
  DLBT_STATE_PAUSED = 4,
  DLBT_STATE_FINISHED = 5,
  DLBT_STATE_SEEDING = 6
};

/* Why a task stopped, returned by DLBT_Downloader_GetError. A task with an
 * error is paused; DLBT_Downloader_Resume clears the error and retries. */
enum {
  DLBT_ERROR_NONE = 0,
  DLBT_ERROR_DISK_FULL = 1, /* the save folder's file system is full */
  DLBT_ERROR_DISK = 2       /* any other error reading or writing its files */
};

/* How a task uses its HTTP mirrors, DLBT_Downloader_SetHttpUse. */
enum {
  DLBT_HTTP_ALONGSIDE = 0, /* every source at once (the default) */
  DLBT_HTTP_FILL = 1       /* only for pieces no connected peer has and while the peers fall short */
};

#define DLBT_NO_VALUE 0xFFFFFFFFFFFFFFFFull /* "no value" for the 64-bit getters */

/* Kernel record: engine-wide figures, 112 bytes. Speeds in bytes per second,
 * counts in bytes since DLBT_Startup. Every field not named is zero. */
typedef struct DLBT_KERNEL_INFO {
  uint8_t reserved0[0x14];
  uint32_t uploadSpeed;          /* 0x14 */
  uint64_t totalDownloaded;      /* 0x18 payload bytes downloaded, all sources */
  uint64_t totalUploaded;        /* 0x20 payload bytes uploaded */
  uint8_t reserved28[0x10];
  uint64_t httpDownloaded;       /* 0x38 bytes from HTTP mirrors (web seeds) */
  uint64_t serverPeerDownloaded; /* 0x40 bytes from server peers (DLBT_AddServerIP) */
  uint64_t peerDownloaded;       /* 0x48 bytes from other peers */
  uint32_t httpSpeed;            /* 0x50 */
  uint32_t serverPeerSpeed;      /* 0x54 */
  uint32_t peerSpeed;            /* 0x58 */
  uint8_t reserved5C[0x04];
  uint32_t connectionSeconds;    /* 0x60 connection figure: sum of the open
                                    connections sampled once a second (the
                                    program divides it by its tick count to get
                                    the average number of connections) */
  uint8_t reserved64[0x0C];
} DLBT_KERNEL_INFO;

/* Downloader record: figures of one task, 80 bytes. Every field not named is zero. */
typedef struct DLBT_DOWNLOADER_INFO {
  uint8_t reserved0[0x04];
  float finished;                /* 0x04 completion figure, percent 0 to 100 */
  uint8_t reserved08[0x08];
  int32_t connections;           /* 0x10 open connections (peers and mirrors) */
  uint8_t reserved14[0x18];
  uint32_t downloadSpeed;        /* 0x2C */
  uint32_t uploadSpeed;          /* 0x30 */
  uint8_t reserved34[0x14];
  uint64_t uploaded;             /* 0x48 payload bytes uploaded by this task */
} DLBT_DOWNLOADER_INFO;

#ifdef __cplusplus
#define DLBT_STATIC_ASSERT static_assert
#else
#define DLBT_STATIC_ASSERT _Static_assert
#endif
DLBT_STATIC_ASSERT(sizeof(DLBT_KERNEL_INFO) == 112, "kernel record is 112 bytes");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, uploadSpeed) == 0x14, "kernel 0x14");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, totalDownloaded) == 0x18, "kernel 0x18");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, totalUploaded) == 0x20, "kernel 0x20");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, httpDownloaded) == 0x38, "kernel 0x38");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, serverPeerDownloaded) == 0x40, "kernel 0x40");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, peerDownloaded) == 0x48, "kernel 0x48");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, httpSpeed) == 0x50, "kernel 0x50");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, serverPeerSpeed) == 0x54, "kernel 0x54");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, peerSpeed) == 0x58, "kernel 0x58");
DLBT_STATIC_ASSERT(offsetof(DLBT_KERNEL_INFO, connectionSeconds) == 0x60, "kernel 0x60");
DLBT_STATIC_ASSERT(sizeof(DLBT_DOWNLOADER_INFO) == 80, "downloader record is 80 bytes");
DLBT_STATIC_ASSERT(offsetof(DLBT_DOWNLOADER_INFO, finished) == 0x04, "downloader 0x04");
DLBT_STATIC_ASSERT(offsetof(DLBT_DOWNLOADER_INFO, connections) == 0x10, "downloader 0x10");
DLBT_STATIC_ASSERT(offsetof(DLBT_DOWNLOADER_INFO, downloadSpeed) == 0x2C, "downloader 0x2C");
DLBT_STATIC_ASSERT(offsetof(DLBT_DOWNLOADER_INFO, uploadSpeed) == 0x30, "downloader 0x30");
DLBT_STATIC_ASSERT(offsetof(DLBT_DOWNLOADER_INFO, uploaded) == 0x48, "downloader 0x48");

/* The entry points. X(result, name, parameters) lists them once so that
 * declarations, pointer types and binding tables cannot drift apart. */
#define DLBT_ENTRY_POINTS(X) \
  X(int, DLBT_AddAppToWindowsXPFirewall, (const wchar_t* programPath, const wchar_t* appName)) \
  X(unsigned int, DLBT_GetCurrentXPLimit, (void)) \
  X(int, DLBT_ChangeXPConnectionLimit, (unsigned int limit)) \
  X(int, DLBT_Startup, (unsigned int port, const char* protocolName, void* reserved, const char* swarmId)) \
  X(unsigned short, DLBT_GetListenPort, (void)) \
  X(void, DLBT_AddServerIP, (const char* address)) \
  X(void, DLBT_SetUserAgent, (const char* agent)) \
  X(void, DLBT_DHT_Start, (unsigned int port)) \
  X(void, DLBT_SetEncryptSetting, (int level, int option)) \
  X(void, DLBT_SetP2PTransferAsHttp, (int a, int b)) \
  X(void, DLBT_SetMaxCacheSize, (unsigned int size)) \
  X(void, DLBT_SetMaxTotalConnection, (int limit)) \
  X(void, DLBT_SetMaxHalfOpenConnection, (int limit)) \
  X(DLBT_HANDLE, DLBT_Downloader_Initialize_FromBuffer, (const unsigned char* torrent, unsigned int size, \
      const wchar_t* saveFolder, const char* reserved, int a, int b, int c, int d, int e, int f, int g)) \
  X(void, DLBT_Downloader_SetMaxSessionPerHttp, (DLBT_HANDLE task, int count)) \
  X(void, DLBT_Downloader_AddHttpDownload, (DLBT_HANDLE task, const char* url)) \
  X(void, DLBT_Downloader_AddPeerSource, (DLBT_HANDLE task, const char* address, unsigned int port)) \
  X(int, DLBT_Downloader_GetState, (DLBT_HANDLE task)) \
  X(float, DLBT_Downloader_GetProgress, (DLBT_HANDLE task)) \
  X(unsigned long long, DLBT_Downloader_GetDownloadedBytes, (DLBT_HANDLE task)) \
  X(unsigned long long, DLBT_Downloader_GetTotalFileSize, (DLBT_HANDLE task)) \
  X(unsigned int, DLBT_Downloader_GetDownloadSpeed, (DLBT_HANDLE task)) \
  X(void, DLBT_Downloader_Pause, (DLBT_HANDLE task)) \
  X(void, DLBT_Downloader_Resume, (DLBT_HANDLE task)) \
  X(int, DLBT_Downloader_IsPaused, (DLBT_HANDLE task)) \
  X(int, DLBT_Downloader_GetError, (DLBT_HANDLE task)) \
  X(int, DLBT_Downloader_GetTorrentName, (DLBT_HANDLE task, wchar_t* buffer, int* length)) \
  X(void, DLBT_Downloader_Release, (DLBT_HANDLE task, int deleteFiles)) \
  X(void, DLBT_GetKernelInfo, (void* kernelRecord)) \
  X(int, DLBT_GetDownloaderInfo, (DLBT_HANDLE task, void* downloaderRecord)) \
  X(void, DLBT_PreShutdown, (void)) \
  X(void, DLBT_Shutdown, (void))

/* Extensions of this module: the operator tools use them, the program only
 * DLBT_Downloader_SetHttpUse, when the module has it; a module without them
 * is still complete. */
#define DLBT_TOOL_ENTRY_POINTS(X) \
  X(void, DLBT_SetUploadLimit, (unsigned int bytesPerSecond)) \
  X(void, DLBT_SetDownloadLimit, (unsigned int bytesPerSecond)) \
  X(void, DLBT_Downloader_SetSuperSeeding, (DLBT_HANDLE task, int on)) \
  X(void, DLBT_Downloader_SetInitialSeeding, (DLBT_HANDLE task, int mode)) \
  X(void, DLBT_Downloader_SetHttpUse, (DLBT_HANDLE task, int use))

#define DLBT_DECLARE_(ret, name, params) DLBT_API ret name params; typedef ret(*PFN_##name) params;
DLBT_ENTRY_POINTS(DLBT_DECLARE_)
DLBT_TOOL_ENTRY_POINTS(DLBT_DECLARE_)
#undef DLBT_DECLARE_

#ifdef __cplusplus
}
#endif

#endif /* DLBT_API_H */
