#pragma once
// The web view's module: WebKitGTK and the view built on it live in a shared
// library of their own (kvdl-webview.so), loaded the first time a view is
// made, so that a start without the banner never loads WebKit. Both sides
// take the module's file name and its one entry point from here.
#include "platform/web_view.h"

namespace kvdl::platform {

inline constexpr char kWebViewModuleFile[] = "kvdl-webview.so";
inline constexpr char kMakeWebViewSymbol[] = "kvdl_make_web_view";

// A new view, owned by the caller; null when WebKit cannot make one.
using MakeWebViewFunction = WebView* (*)();

}  // namespace kvdl::platform
