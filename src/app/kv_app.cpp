#include "app/kv_app.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "platform/instance_lock.h"
#include "platform/program_path.h"
#include "platform/termination_signals.h"
#include "platform/window_backend.h"
#include "ui/save_folder.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl {

bool CKVReziDazudaApp::InitInstance() {
  auto instance = std::make_unique<platform::InstanceLock>();
  if (!instance->Acquire(kSingleInstanceName)) {
    // Another copy runs: ask it to come forward and end without a window.
    instance->RequestActivation(platform::ActivationRequest::FromEnvironment());
    return false;
  }
  if (!platform::InitWindowing()) {
    Log({"cannot open the display"});
    return false;
  }
  std::error_code error;
  const std::filesystem::path startFolder = std::filesystem::current_path(error);
  CKVReziDazudaDlg dlg(AbsoluteFolder(commandLine_, error ? std::wstring() : FromUtf8(startFolder.string())));
  instance->ListenForActivation([&dlg](const platform::ActivationRequest& request) { dlg.BringForward(request); });
  // Logout and terminals end the run through the ordinary close path, so
  // the task keeps its files and the next start resumes.
  platform::OnTerminationSignals([&dlg] {
    if (dlg.IsCreated()) dlg.Post(platform::WM_CLOSE, 0, 0);
  });
  dlg.DoModal();
  if (dlg.ConnectFailed()) exitCode_ = 1;
  // The window leaves the screen and the next copy may start while the
  // event reports still queued go out (the window object's end waits for
  // them, bounded).
  platform::FlushWindowing();
  instance.reset();
  return false;
}

std::wstring CommandLineText(int argc, char** argv) {
  std::wstring text;
  for (const std::wstring& argument : platform::ProgramArguments(argc, argv)) {
    if (!text.empty()) text += L' ';
    text += argument;
  }
  return text;
}

}  // namespace kvdl
