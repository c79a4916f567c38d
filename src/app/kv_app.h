#pragma once
// The application object: keeps a second copy from running, then runs the
// main window modally; the process ends when that run ends.
#include <string>

namespace kvdl {

class CKVReziDazudaApp {
 public:
  explicit CKVReziDazudaApp(std::wstring commandLine) : commandLine_(std::move(commandLine)) {}
  // Always false: there is no application message loop after it.
  bool InitInstance();
  // The process's exit status: 1 when the configuration page failed, else 0.
  int ExitCode() const { return exitCode_; }

 private:
  std::wstring commandLine_;
  int exitCode_ = 0;
};

// The whole command-line text after the program name, as one string: the
// arguments joined by single spaces, so an unquoted folder with spaces
// arrives whole.
std::wstring CommandLineText(int argc, char** argv);

}  // namespace kvdl
