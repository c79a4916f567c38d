#pragma once
// Starting other programs on the user's behalf: the installer, the
// desktop's handler for a file, the user's web browser. Never through a
// shell: a path or address is always exactly one argument, whatever
// quotes, ';' or "$(...)" it holds. Started programs run detached (their
// own session, not our children), so they outlive this program and leave
// no zombie behind.
#include <string>

namespace kvdl::platform {

// What a start came to: true when started, else why not (the system's own
// text where the system refused; one "what: why" per attempt, separated by
// "; ").
struct LaunchResult {
  bool started = false;
  std::string reason;
  explicit operator bool() const { return started; }
};

// Starts a regular file that has an execute bit, directly with the argument
// vector {path}, in the file's own folder. Fails when `path` is no such file
// or the program could not be started.
LaunchResult StartExecutable(const std::string& path);

// Opens a file path or a URI with the desktop's default handler for its
// type or scheme. Fails when no handler takes it.
LaunchResult OpenWithDefaultHandler(const std::string& pathOrUri);

// Opens a URL in the user's web browser (platform/<system>/launcher.cpp
// says how it is found). Only http:// and https:// URLs are opened; anything
// else is refused. Fails when refused or when no browser started.
LaunchResult OpenInBrowser(const std::string& url);

// The failed start's one line for the operator on standard error:
// "kvdl: cannot <doing>: <reason>", made safe to log. Nothing for a start
// that succeeded.
void SayWhyNotStarted(const std::string& doing, const LaunchResult& result);

}  // namespace kvdl::platform
