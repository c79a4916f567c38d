// The web view on WebKitGTK 4.1: the body of the web view's module
// (kvdl-webview.so), which alone links WebKitGTK; the program reaches it
// through the entry point below (web_view_loader.cpp).
#include <webkit2/webkit2.h>

#include <string_view>
#include <type_traits>

#include "platform/launcher.h"
#include "platform/user_folders.h"
#include "platform/linux/web_view_module.h"
#include "util/log_text.h"
#include "util/text.h"
#include "util/web_address.h"

namespace kvdl::platform {

namespace {

// Scroll bars would spoil the look of a page shown as part of the skin.
constexpr char kNoScrollBars[] = "::-webkit-scrollbar{display:none}";

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  kvdl::Log({"banner: not saving ", uri ? uri : ""});
  webkit_download_cancel(download);
}

// An attachment, or a type the view cannot show, would become a download.
bool Displayable(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition == nullptr) return true;
  while (*disposition == ' ' || *disposition == '\t') ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", 10) != 0;
}

// Cookies, local storage and caches of our own, never the current folder
// and never shared with another program's WebKit data.
WebKitWebContext* NewContext() {
  const std::string data = kvdl::ToUtf8(DataFolder()) + "/kvdl/web";
  const std::wstring temp = TempFolder();
  const std::string cache = temp.empty() ? std::string() : kvdl::ToUtf8(temp) + "web";
  MakeFolders(kvdl::FromUtf8(data));
  if (!cache.empty()) MakeFolders(kvdl::FromUtf8(cache));
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.empty() ? nullptr : cache.c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The banner shows pages; it saves nothing, whatever a page asks for.
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

class WebKitView : public WebView {
 public:
  WebKitView() {
    WebKitWebContext* context = NewContext();
    widget_ = webkit_web_view_new_with_context(context);
    g_object_unref(context);  // the view holds it
    g_object_ref_sink(widget_);  // ours until the destructor, whoever hosts it
    // A banner needs no GPU compositing; without it the page's process loads
    // no GL (software GL where no GPU is usable): about 55 MiB less at the first page.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget_)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget_));
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    gtk_widget_set_can_focus(widget_, TRUE);
    g_signal_connect(widget_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(widget_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(widget_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(widget_, "create", G_CALLBACK(OnCreate), this);
  }

  ~WebKitView() override {
    g_signal_handlers_disconnect_by_data(widget_, this);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }

  void* NativeWidget() const override { return widget_; }

  void Load(const std::string& url) override { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget_), url.c_str()); }

  void SetLoadFinishedHandler(std::function<void()> handler) override { loadFinished_ = std::move(handler); }

 private:
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->loadFinished_) self->loadFinished_();
  }

  static void OpenOutside(WebKitNavigationAction* action) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && *uri) SayWhyNotStarted(std::string("open ") + uri + " in a browser", OpenInBrowser(uri));
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        OpenOutside(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision))));
        if (uri != nullptr && kvdl::IsBannerAddress(uri)) return FALSE;
        kvdl::Log({"banner: not going to ", uri ? uri : "", ": not a web address"});
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (Displayable(response)) return FALSE;
        const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        kvdl::Log({"banner: not showing ", uri ? uri : "", ": an attachment or not a page"});
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // window.open() without a policy decision first: no second view either.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    OpenOutside(action);
    return nullptr;
  }

  GtkWidget* widget_ = nullptr;
  std::function<void()> loadFinished_;
};

}  // namespace

// The module's one export; the loader checks for a display before it calls.
extern "C" __attribute__((visibility("default"))) WebView* kvdl_make_web_view() { return new WebKitView(); }

// The entry point and its declared type cannot drift apart.
static_assert(std::is_same_v<decltype(&kvdl_make_web_view), MakeWebViewFunction>);

}  // namespace kvdl::platform
