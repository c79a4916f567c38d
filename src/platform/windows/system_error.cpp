/*
 * Turns Win32 error codes into UTF-8 text through one shared lookup, falling back to the bare
 * number, as in "error 12002".
 */
#include "platform/windows/system_error.h"

#include <windows.h>

#include "util/text.h"

namespace kvdl::platform {

namespace {

std::string MessageText(HMODULE module, DWORD error) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, which stays null on failure;
  // LocalFree accepts null.
  const DWORD length = FormatMessageW(flags, module, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", text != nullptr ? length : 0);
  LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : kvdl::ToUtf8(message);
}

}  // namespace

std::string SystemErrorText(unsigned long error) { return MessageText(nullptr, error == 0 ? GetLastError() : error); }

std::string ModuleErrorText(const wchar_t* module, unsigned long error) {
  // A library not loaded in this process gives null, so just the system's messages are searched.
  return MessageText(GetModuleHandleW(module), error);
}

}  // namespace kvdl::platform
