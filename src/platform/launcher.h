#pragma once
// Starting other programs on the user's behalf: the installer, the
// desktop's handler for a file, the user's web browser. Never through a
// shell: a path or address is always exactly one argument, whatever
// quotes, ';' or "$(...)" it holds. Started programs run detached (their
// own session, not our children), so they outlive this program and leave
// no zombie behind.
#include <string>

namespace kvdl::platform {

// Starts a regular file that has an execute bit, directly with the argument
// vector {path}, in the file's own folder. False when `path` is no such file
// or the program could not be started.
bool StartExecutable(const std::string& path);

// Opens a file path or a URI with the desktop's default handler for its
// type or scheme. False when no handler takes it.
bool OpenWithDefaultHandler(const std::string& pathOrUri);

// Opens a URL in the user's web browser: the programs listed in $BROWSER
// (separated by ':'), then x-www-browser, else the desktop's default
// handler. Only http:// and https:// URLs are opened; anything else is
// refused with one line on standard error. False when refused or when none
// of them started.
bool OpenInBrowser(const std::string& url);

}  // namespace kvdl::platform
