#pragma once
// Report inputs and engine counters shared by the report tests.
#include <cstdint>
#include <string>

#include "dlbt_api.h"
#include "report/report_inputs.h"

// Inputs of one task; `base` is the reporting server's address without a path.
inline kvdl::ReportInputs SampleReportInputs(const std::wstring& base, const std::string& macText) {
  kvdl::ReportInputs inputs;
  inputs.url = base + L"/rep";
  inputs.urlLog = base + L"/log";
  inputs.agentName = L"Agent";
  inputs.sessionId = L"S1";
  inputs.macText = macText;
  inputs.torrentName = L"game";
  return inputs;
}

// Byte counts above 4 GiB and figures whose low 32 bits read negative.
inline DLBT_KERNEL_INFO LargeKernel(std::uint32_t connectionSeconds) {
  DLBT_KERNEL_INFO k{};
  k.httpDownloaded = 5368709121ULL;
  k.serverPeerDownloaded = 4294967296ULL;
  k.peerDownloaded = 6442450945ULL;
  k.totalUploaded = 4294967396ULL;
  k.totalDownloaded = 16106127362ULL;
  k.connectionSeconds = connectionSeconds;
  k.httpSpeed = 100;
  k.serverPeerSpeed = 200;
  k.peerSpeed = 300;
  return k;
}
