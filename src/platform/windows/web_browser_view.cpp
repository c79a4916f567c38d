// The banner's web view on Windows: the system's web browser control
// (CLSID_WebBrowser) in an OLE container of our own, inside a host window
// that the main window places at the banner's rectangle. The container is
// the control's client site, in-place site and frame, its document host
// handler (no border, no scroll bars, no context menu, no menus or tool bars
// of its own) and the sink of its events, where navigation is held to what
// the banner may show (util/web_address.h), downloads are refused, and pages
// that ask for a new window open in the user's browser.
#include "platform/web_view.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ole2.h>

#include <cstdio>
#include <string>

#include "platform/launcher.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/win32.h"
#include "util/log_text.h"
#include "util/text.h"
#include "util/web_address.h"

namespace kvdl::platform {

namespace {

constexpr wchar_t kHostClass[] = L"kvdl banner";

std::string HexResult(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string Utf8(BSTR text) { return text ? kvdl::ToUtf8(std::wstring(text, SysStringLen(text))) : std::string(); }

// An event's argument by its place in the event's declaration (DISPPARAMS
// holds them last first).
VARIANT* Argument(DISPPARAMS* params, unsigned place, unsigned count) {
  if (!params || params->cArgs != count || place >= count) return nullptr;
  return &params->rgvarg[count - 1 - place];
}

std::string UrlOf(VARIANT* argument) {
  if (!argument) return {};
  VARIANT* value = (argument->vt & VT_BYREF) ? argument->pvarVal : argument;
  return value && value->vt == VT_BSTR ? Utf8(value->bstrVal) : std::string();
}

void Cancel(VARIANT* argument) {
  if (argument && argument->vt == (VT_BYREF | VT_BOOL) && argument->pboolVal) *argument->pboolVal = VARIANT_TRUE;
}

// OLE on the window thread while the view lives: declared first in the
// view, so that the control's interfaces are released before it ends.
class OleScope {
 public:
  OleScope() : result_(OleInitialize(nullptr)) {}
  ~OleScope() {
    if (SUCCEEDED(result_)) OleUninitialize();
  }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

class WebBrowserView;

// The control's container: one object with every interface the control
// asks its site for. Counted; the view holds one reference.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler,
                          public DWebBrowserEvents2 {
 public:
  explicit BrowserSite(WebBrowserView& view) : view_(&view) {}
  // The view is going: events reach nobody from here on.
  void Detach() { view_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDocHostUIHandler) {
      *out = static_cast<IDocHostUIHandler*>(this);
    } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *out = static_cast<DWebBrowserEvents2*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&count_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&count_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of the in-place site and of the frame alike)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                             RECT* clip, OLEINPLACEFRAMEINFO* info) override;
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow, IOleInPlaceFrame: no tool space, menus or status line.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  // Of the frame and of the document host handler alike.
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler: the page as part of the skin.
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    if (!info) return E_INVALIDARG;
    info->cbSize = sizeof(DOCHOSTUIINFO);
    // DPI aware: the page is zoomed with the skin on a screen set to a larger size.
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_NO3DOUTERBORDER |
                    DOCHOSTUIFLAG_DPI_AWARE;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                   IOleInPlaceUIWindow*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  // Every key goes on to the page.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
  // None of these is supplied: the control's defaults hold.
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* out, DWORD) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override { return Nothing(out); }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override { return Nothing(out); }

  // IDispatch: the control's events (DWebBrowserEvents2).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 private:
  template <typename T>
  static HRESULT Nothing(T** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }

  ~BrowserSite() = default;
  LONG count_ = 1;
  WebBrowserView* view_;
};

class WebBrowserView : public WebView {
 public:
  // Null when the control cannot be made, the reason on standard error.
  static std::unique_ptr<WebView> Make() {
    auto view = std::unique_ptr<WebBrowserView>(new WebBrowserView());
    const std::string failed = view->Open();
    if (failed.empty()) return view;
    kvdl::Log({"banner: no web browser control (", failed, "); the skin shows in its place"});
    return nullptr;
  }

  ~WebBrowserView() override {
    if (events_) events_->Unadvise(cookie_);
    if (object_) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
    }
    site_->Detach();
    site_->Release();
    if (host_) DestroyWindow(host_);
  }

  void* NativeWidget() const override { return host_; }

  void Load(const std::string& url) override {
    if (!browser_) return;
    const std::wstring wide = kvdl::FromUtf8(url);
    BSTR address = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    VARIANT none;
    VariantInit(&none);
    const HRESULT result = browser_->Navigate(address, &none, &none, &none, &none);
    SysFreeString(address);
    if (FAILED(result)) kvdl::Log({"banner: the control did not go to ", url, " (", HexResult(result), ")"});
  }

  void SetLoadFinishedHandler(std::function<void()> handler) override { loadFinished_ = std::move(handler); }

  HWND Host() const { return host_; }

  // Where the control goes: web pages only.
  static bool Allowed(const std::string& url) {
    if (kvdl::IsBannerAddress(url)) return true;
    kvdl::Log({"banner: not going to ", url, ": not a web address"});
    return false;
  }

  // The banner shows pages; it saves nothing, whatever a page asks for.
  void RefusedDownload() { kvdl::Log({"banner: not saving what the page offers"}); }

  void OpenOutside(const std::string& url) {
    if (!url.empty()) SayWhyNotStarted("open " + url + " in a browser", OpenInBrowser(url));
  }

  // Only the top-level page's loads, as the WebKit view reports them.
  void NavigateComplete(IDispatch* frame) {
    if (!IsTopLevel(frame) || !loadFinished_) return;
    // The handler may load again, or take the view away: call a copy.
    const std::function<void()> handler = loadFinished_;
    handler();
  }

 private:
  WebBrowserView() : site_(new BrowserSite(*this)) {}

  bool IsTopLevel(IDispatch* frame) const {
    if (!frame || !browser_) return false;
    ComPtr<IUnknown> theirs, ours;
    return SUCCEEDED(frame->QueryInterface(IID_PPV_ARGS(theirs.Out()))) &&
           SUCCEEDED(browser_->QueryInterface(IID_PPV_ARGS(ours.Out()))) && theirs.Get() == ours.Get();
  }

  // Empty when the control is made and in place; else what failed.
  std::string Open() {
    if (FAILED(ole_.Result())) return "OLE " + HexResult(ole_.Result());
    if (!RegisterHostClass()) return "no host window class";
    // A popup until the main window takes it as its child.
    host_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1, 1, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
    if (!host_) return "no host window";
    HRESULT result = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object_.Out()));
    if (FAILED(result)) return "CoCreateInstance " + HexResult(result);
    result = object_->SetClientSite(site_);
    if (FAILED(result)) return "SetClientSite " + HexResult(result);
    OleSetContainedObject(object_.Get(), TRUE);
    RECT area{0, 0, 1, 1};
    result = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, host_, &area);
    if (FAILED(result)) return "in-place activation " + HexResult(result);
    result = object_->QueryInterface(IID_PPV_ARGS(browser_.Out()));
    if (FAILED(result)) return "IWebBrowser2 " + HexResult(result);
    // No script error or certificate prompts over the skin: such a page fails quietly.
    browser_->put_Silent(VARIANT_TRUE);
    ComPtr<IConnectionPointContainer> points;
    result = object_->QueryInterface(IID_PPV_ARGS(points.Out()));
    if (SUCCEEDED(result)) result = points->FindConnectionPoint(DIID_DWebBrowserEvents2, events_.Out());
    if (SUCCEEDED(result)) result = events_->Advise(static_cast<DWebBrowserEvents2*>(site_), &cookie_);
    if (FAILED(result)) {
      // Without its events navigation could not be held to web pages.
      return "events " + HexResult(result);
    }
    return {};
  }

  void Resize(int width, int height) {
    ComPtr<IOleInPlaceObject> inPlace;
    if (!object_ || FAILED(object_->QueryInterface(IID_PPV_ARGS(inPlace.Out())))) return;
    RECT area{0, 0, width, height};
    inPlace->SetObjectRects(&area, &area);
  }

  static bool RegisterHostClass() {
    static const bool registered = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = HostProcedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      windowClass.lpszClassName = kHostClass;
      return RegisterClassExW(&windowClass) != 0;
    }();
    return registered;
  }

  static LRESULT CALLBACK HostProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (msg == WM_SIZE) {
      auto* self = reinterpret_cast<WebBrowserView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self) self->Resize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    } else if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  const OleScope ole_;
  BrowserSite* site_;
  HWND host_ = nullptr;
  ComPtr<IOleObject> object_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IConnectionPoint> events_;
  DWORD cookie_ = 0;
  std::function<void()> loadFinished_;
};

HRESULT BrowserSite::GetWindow(HWND* out) {
  if (!out) return E_INVALIDARG;
  *out = view_ ? view_->Host() : nullptr;
  return *out ? S_OK : E_FAIL;
}

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                      RECT* clip, OLEINPLACEFRAMEINFO* info) {
  if (!frame || !document || !position || !clip || !info) return E_INVALIDARG;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *document = nullptr;
  const HWND host = view_ ? view_->Host() : nullptr;
  GetClientRect(host, position);
  *clip = *position;
  info->fMDIApp = FALSE;
  info->hwndFrame = host;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT BrowserSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!view_) return S_OK;
  switch (id) {
    case DISPID_BEFORENAVIGATE2: {
      // (frame, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
      if (!WebBrowserView::Allowed(UrlOf(Argument(params, 1, 7)))) Cancel(Argument(params, 6, 7));
      return S_OK;
    }
    case DISPID_FILEDOWNLOAD: {
      // (ActiveDocument, Cancel): a document the control shows is no download.
      VARIANT* document = Argument(params, 0, 2);
      if (document && document->vt == VT_BOOL && document->boolVal != VARIANT_FALSE) return S_OK;
      view_->RefusedDownload();
      Cancel(Argument(params, 1, 2));
      return S_OK;
    }
    case DISPID_NEWWINDOW3: {
      // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): no second window.
      Cancel(Argument(params, 1, 5));
      view_->OpenOutside(UrlOf(Argument(params, 4, 5)));
      return S_OK;
    }
    case DISPID_NAVIGATECOMPLETE2: {
      VARIANT* frame = Argument(params, 0, 2);
      view_->NavigateComplete(frame && frame->vt == VT_DISPATCH ? frame->pdispVal : nullptr);
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace

std::unique_ptr<WebView> MakeSystemWebView() { return WebBrowserView::Make(); }

}  // namespace kvdl::platform
