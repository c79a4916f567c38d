#include "report/report_inputs.h"

#include "util/path_name.h"

namespace kvdl {

ReportInputs ReportInputsOf(const DownloaderConfig* config, const std::string& macText,
                            const std::wstring& torrentPath) {
  ReportInputs inputs;
  if (config != nullptr) {
    inputs.url = config->reportUrl.url;
    inputs.urlLog = config->reportUrl.urlLog;
    inputs.agentName = config->agentName.name;
    inputs.sessionId = config->SessionID.ID;
  }
  inputs.macText = macText;
  inputs.torrentName = BaseNameOf(torrentPath);
  return inputs;
}

}  // namespace kvdl
