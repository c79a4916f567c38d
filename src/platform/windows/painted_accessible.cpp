/*
 * Describes a window's painted controls to MSAA clients through one reference-counted object.
 * Attach ties that object to a window, SetItems replaces its list of children and announces the
 * change, and Answer hands it out on WM_GETOBJECT. The clients' calls then read the same list,
 * where child id 0 is the client area itself and id n is items[n - 1]. Detach empties the object
 * but leaves it alive for clients that still hold a reference, so the methods that need the window
 * test it first.
 */
#include "platform/windows/painted_accessible.h"

#include <atomic>
#include <string>

#include "platform/messages.h"

namespace kvdl::platform {

namespace {

LONG RoleOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton: return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::kLink: return ROLE_SYSTEM_LINK;
    case AccessibleRole::kLabel: return ROLE_SYSTEM_STATICTEXT;
    case AccessibleRole::kText: return ROLE_SYSTEM_TEXT;
    case AccessibleRole::kProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

// The caller owns the BSTR and frees it. An empty text gives an empty string, not null, so a null
// result here means that memory ran out.
HRESULT Text(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// S_FALSE with a null string says that the child is valid but has no such property; a bad child id
// gets E_INVALIDARG from the callers instead.
HRESULT NoText(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_FALSE;
}

void SetChild(VARIANT* out, long id) {
  VariantInit(out);
  out->vt = VT_I4;
  out->lVal = id;
}

}  // namespace

class PaintedAccessible::Object final : public IAccessible {
 public:
  HWND window = nullptr;
  std::function<void(unsigned)> press;
  std::vector<AccessibleItem> items;

  // --- IUnknown, IDispatch ---------------------------------------------------
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, because the member is gone after the delete and another thread may change
    // the count in between.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // IAccessible derives from IDispatch, so these four must exist, but calls by name are not
  // offered: clients go through the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // --- IAccessible -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!window) return RPC_E_DISCONNECTED;
    // The parent of a client area is the window's own object, which the system supplies.
    return AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                      reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(items.size());
    return window ? S_OK : RPC_E_DISCONNECTED;
  }
  // The children are simple elements: no objects of their own.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE with a null object tells the client to keep using this object with the child's id.
    // Id 0 is refused here, as Item accepts ids from 1 up.
    return Item(child) ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (IsSelf(child)) {
      if (!window) return RPC_E_DISCONNECTED;
      // A title longer than 255 characters is cut; the zeroed buffer gives an empty name if there
      // is no title.
      wchar_t title[256] = {};
      GetWindowTextW(window, title, 256);
      return Text(title, out);
    }
    const AccessibleItem* item = Item(child);
    return item ? Text(item->name, out) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    const AccessibleItem* item = Item(child);
    // Adding a half before the cut to int rounds to the nearest whole percent: 42.4 gives "42%"
    // and 42.5 gives "43%".
    if (item && item->role == AccessibleRole::kProgressBar)
      return Text(std::to_wstring(static_cast<int>(item->value + 0.5)) + L"%", out);
    if (item && item->role == AccessibleRole::kText) return Text(item->name, out);
    return item || IsSelf(child) ? NoText(out) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override { return Nothing(child, out); }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override { return Nothing(child, out); }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override { return Nothing(child, out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = -1;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    const AccessibleItem* item = Item(child);
    if (!item && !IsSelf(child)) return E_INVALIDARG;
    SetChild(out, item ? RoleOf(item->role) : ROLE_SYSTEM_CLIENT);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    const AccessibleItem* item = Item(child);
    if (!item && !IsSelf(child)) return E_INVALIDARG;
    // The flags add up, so a focused link carries at least FOCUSED and LINKED. With no flag set
    // the state is 0, which is a valid answer.
    long state = 0;
    if (item) {
      if (!item->enabled) state |= STATE_SYSTEM_UNAVAILABLE;
      if (item->Pressable()) state |= STATE_SYSTEM_FOCUSABLE;
      if (item->focused) state |= STATE_SYSTEM_FOCUSED;
      if (item->role == AccessibleRole::kLink) state |= STATE_SYSTEM_LINKED;
      if (item->role == AccessibleRole::kText) state |= STATE_SYSTEM_READONLY;
    } else if (window && GetFocus() == window) {
      state |= STATE_SYSTEM_FOCUSED;
    }
    SetChild(out, state);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    // The items' own focus marks count only while the window has the keyboard focus; otherwise the
    // answer stays an empty VARIANT.
    if (!window || GetFocus() != window) return S_FALSE;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].focused) {
        SetChild(out, static_cast<long>(i + 1));
        return S_OK;
      }
    }
    // The window has the focus but no item is marked, so the client area itself is named.
    SetChild(out, CHILDID_SELF);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    const AccessibleItem* item = Item(child);
    if (item && item->Pressable()) return Text(item->role == AccessibleRole::kLink ? L"Jump" : L"Press", out);
    return item || IsSelf(child) ? NoText(out) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* width, LONG* height, VARIANT child) override {
    if (!x || !y || !width || !height) return E_POINTER;
    if (!window) return RPC_E_DISCONNECTED;
    const AccessibleItem* item = Item(child);
    if (!item && !IsSelf(child)) return E_INVALIDARG;
    RECT client{};
    GetClientRect(window, &client);
    RECT r = item ? RECT{item->rect.left, item->rect.top, item->rect.right, item->rect.bottom} : client;
    // Maps both corners from client to screen coordinates. With the client area's origin at (300,
    // 200), an item at 10, 20, 110, 50 becomes 310, 220, 410, 250, told as a width of 100 and a
    // height of 30.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    *x = r.left;
    *y = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    const long count = static_cast<long>(items.size());
    // Item has checked the VARIANT's type before lVal is read; -1 marks a start that is neither
    // the object nor a child.
    long from = IsSelf(start) ? 0 : (Item(start) ? start.lVal : -1);
    if (from < 0) return E_INVALIDARG;
    long to = 0;
    switch (direction) {
      case NAVDIR_FIRSTCHILD: to = from == 0 ? 1 : 0; break;
      case NAVDIR_LASTCHILD: to = from == 0 ? count : 0; break;
      case NAVDIR_NEXT: to = from > 0 ? from + 1 : 0; break;
      case NAVDIR_PREVIOUS: to = from > 0 ? from - 1 : 0; break;
      default: return S_FALSE;  // spatial directions: not offered
    }
    // Catches every way of running off the list. With three items, next from 3 gives 4 and
    // previous from 1 gives 0; the last child of an empty list is 0 too.
    if (to < 1 || to > count) return S_FALSE;
    SetChild(out, to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!window) return RPC_E_DISCONNECTED;
    POINT at{x, y};
    ScreenToClient(window, &at);
    RECT client{};
    GetClientRect(window, &client);
    if (!PtInRect(&client, at)) return S_FALSE;
    // Where rectangles overlap, the item earliest in the list wins.
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].rect.Contains(at.x, at.y)) {
        SetChild(out, static_cast<long>(i + 1));
        return S_OK;
      }
    }
    SetChild(out, CHILDID_SELF);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const AccessibleItem* item = Item(child);
    if (!item && !IsSelf(child)) return E_INVALIDARG;
    if (!item || !item->Pressable() || !press) return DISP_E_MEMBERNOTFOUND;
    // Passes the item's own id, not its child number. The item is not read afterwards, since a
    // SetItems call made from press would replace the list it points into.
    press(item->id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~Object() = default;
  friend class PaintedAccessible;

  static bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
  // The single check on child ids: with three items, 1 to 3 are found, while 0, 4 and any VARIANT
  // not of type VT_I4 give null. The pointer holds only until the list is next replaced.
  const AccessibleItem* Item(const VARIANT& child) const {
    if (child.vt != VT_I4 || child.lVal < 1 || static_cast<size_t>(child.lVal) > items.size()) return nullptr;
    return &items[static_cast<size_t>(child.lVal) - 1];
  }
  HRESULT Nothing(const VARIANT& child, BSTR* out) const {
    return Item(child) || IsSelf(child) ? NoText(out) : E_INVALIDARG;
  }

  // The first reference belongs to PaintedAccessible, which gives it up in its destructor.
  std::atomic<ULONG> references_{1};
};

PaintedAccessible::PaintedAccessible() : object_(new Object) {}

// Detach comes before Release because clients may keep the object alive: it must no longer hold
// the window or the press callback by then.
PaintedAccessible::~PaintedAccessible() {
  Detach();
  object_->Release();
}

void PaintedAccessible::Attach(HWND window, std::function<void(unsigned)> press) {
  object_->window = window;
  object_->press = std::move(press);
}

void PaintedAccessible::Detach() {
  object_->window = nullptr;
  object_->press = nullptr;
  // With no items left, each child id a client still remembers is answered as invalid.
  object_->items.clear();
}

void PaintedAccessible::SetItems(const std::vector<AccessibleItem>& items) {
  // Gives the child id of the first focused item, or 0 when there is none.
  auto focusOf = [](const std::vector<AccessibleItem>& list) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].focused) return static_cast<LONG>(i + 1);
    return LONG{0};
  };
  // Must be read before the new list overwrites the old one. The new list in turn is in place
  // before any event goes out, so a client that asks back at once sees it.
  const LONG focusBefore = focusOf(object_->items);
  object_->items = items;
  HWND window = object_->window;
  if (!window) return;
  NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
  const LONG focus = focusOf(items);
  // A focus going from child 2 to child 3 is announced; one that stays at 2, or leaves the items
  // altogether, is not.
  if (focus != 0 && focus != focusBefore) NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, focus);
}

bool PaintedAccessible::Answer(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // OBJID_CLIENT is a negative 32-bit value that may arrive in a 64-bit lParam with or without
  // sign extension; comparing as LONG matches both.
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT) || !object_->window) return false;
  // The system takes references of its own for the client, so the one held here stays with
  // PaintedAccessible.
  result = LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object_));
  return true;
}

}  // namespace kvdl::platform
