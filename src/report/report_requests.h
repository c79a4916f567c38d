#pragma once
// The HTTP exchanges of the statistics reports. Nothing is read back that
// the program uses, and every failure is silent: no retry, no queue.
#include <string>

#include "platform/abort_signal.h"

namespace kvdl {

// The periodic report: fetched by a short-lived worker thread with the agent
// "Microsoft Internet Browser". The caller waits at most 5000 ms; a request
// still running then has its connection cut, and the worker has ended when
// this returns. Only http addresses are fetched; the response text goes to
// standard error (the program's debugging output).
void SendPeriodicReportRequest(const std::wstring& address);

// The event report's exchange, with the agent "KV_ZT_DOWNLOADER" (the
// window hands it to an EventReportQueue). The response is not read.
// Bounded, name resolution included: 5 s to connect, 10 s for the whole
// exchange; raising `cut` ends it at once.
void SendEventReportRequest(const std::wstring& address, platform::AbortSignal* cut = nullptr);

}  // namespace kvdl
