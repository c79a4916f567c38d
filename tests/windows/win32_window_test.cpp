// The Win32 window backend on a real display (Wine under Xvfb): what the
// window shows and where, the input it hands on, and what a screen reader
// reads of its painted controls.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "platform/message_queue.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "platform/windows/win32.h"

namespace {

using kvdl::platform::AccessibleItem;
using kvdl::platform::AccessibleRole;
using kvdl::platform::Color;
using kvdl::platform::Image;
using kvdl::platform::LPARAM;
using kvdl::platform::LRESULT;
using kvdl::platform::Rect;
using kvdl::platform::Region;
using kvdl::platform::Rgb;
using kvdl::platform::WPARAM;

// One recorded message. The defaulted comparison covers all three fields, so a test can compare
// the whole recorded list with the expected one, order and length included.
struct Event {
  unsigned msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the message
// numbers instead of raw bytes.
void PrintTo(const Event& e, std::ostream* out) { *out << "{" << e.msg << ", " << e.wParam << ", " << e.lParam << "}"; }

// A real window that notes the input messages it is handed.
class ProbeWindow : public kvdl::platform::Window {
 public:
  // In order of arrival. Nothing here empties it, so a test that waits on its size or last entry
  // more than once has to clear it in between.
  std::vector<Event> input;

  HWND Hwnd() { return static_cast<HWND>(Backend().NativeHandle()); }

 protected:
  // Notes the message first and then passes it to the base class, so the window still behaves as
  // usual. Messages outside the list, such as key releases, are not noted and can't disturb an
  // exact comparison.
  LRESULT HandleMessage(unsigned msg, WPARAM w, LPARAM l) override {
    using namespace kvdl::platform;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ||
        msg == WM_ACCESSIBLE_ACTION)
      input.push_back({msg, w, l});
    return Window::HandleMessage(msg, w, l);
  }
};

// Screen position and size of the window. ScreenPixel and ClickAt add kLeft and kTop themselves,
// so they hold only while the window stays at this corner.
constexpr int kLeft = 60, kTop = 50, kWidth = 120, kHeight = 80;
const Color kPaint = Rgb(10, 200, 30);

class Win32Window : public ::testing::Test {
 protected:
  // Each test starts with the paint already visible on the screen, since the last step waits for a
  // pixel of it. The window is brought to the foreground because injected keys go to whichever
  // window has the keyboard focus.
  void SetUp() override {
    ASSERT_TRUE(kvdl::platform::InitWindowing());
    ASSERT_TRUE(window.Create(L"probe", kLeft, kTop, kWidth, kHeight));
    window.Present(Image(kWidth, kHeight, kPaint));
    window.Show(true);
    window.BringToForeground();
    Pump([&] { return ScreenPixel(10, 10) == kPaint; });
  }

  // Doesn't report whether the condition came true, so callers check it again afterwards with an
  // expectation.
  static void Pump(const std::function<bool()>& done) { kvdl::platform::PumpMessagesUntil(done, 5000); }

  // The screen's pixel at a client point of the window.
  static Color ScreenPixel(int x, int y) {
    // The device context of the whole screen, not of the window: the pixel read is what a user
    // would see, including whatever lies behind a cut-away part.
    HDC screen = GetDC(nullptr);
    // A point that can't be read gives CLR_INVALID, whose three colour bytes are all 255, so it
    // comes out as white and not as kPaint.
    const COLORREF c = GetPixel(screen, kLeft + x, kTop + y);
    ReleaseDC(nullptr, screen);
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }

  // Injects the whole sequence in one call, so that no other input can slip in between its events.
  static void Send(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

  // A left click at a screen point given from the window's top-left corner;
  // waits for the press and the release to arrive.
  void ClickAt(int x, int y) {
    // The button events below carry no position of their own; they happen wherever the pointer is,
    // so it has to be moved first.
    SetCursorPos(kLeft + x, kTop + y);
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    // Counts from an empty list: with two entries left from an earlier click this would return at
    // once.
    Pump([&] { return window.input.size() >= 2; });
  }

  static INPUT Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  }

  ProbeWindow window;
};

TEST_F(Win32Window, ShowsItsSurfaceOnlyInsideItsShape) {
  EXPECT_EQ(kvdl::platform::WindowingBackendName(), "win32");
  // An L: the full-width top half (120 x 40) and the left half of the bottom (60 x 40). Cut away
  // is x 60 to 119, y 40 to 79, which the probe at (115, 75) falls into.
  Region shape;
  shape.Union({0, 0, kWidth, kHeight / 2});
  shape.Union({0, kHeight / 2, kWidth / 2, kHeight});
  window.SetWindowRgn(shape);
  Pump([&] { return ScreenPixel(kWidth - 5, kHeight - 5) != kPaint; });
  EXPECT_EQ(ScreenPixel(5, 5), kPaint);
  EXPECT_EQ(ScreenPixel(5, kHeight - 5), kPaint);
  EXPECT_NE(ScreenPixel(kWidth - 5, kHeight - 5), kPaint) << "the cut-away corner still shows the window";

  // A later present shows without further asking.
  window.Present(Image(10, 10, Rgb(200, 0, 200)), 20, 5);
  // The second image covers x 20 to 29 and y 5 to 14. The point (25, 10) lies within it, while (5,
  // 5) lies outside and must keep the first paint.
  Pump([&] { return ScreenPixel(25, 10) == Rgb(200, 0, 200); });
  EXPECT_EQ(ScreenPixel(25, 10), Rgb(200, 0, 200));
  EXPECT_EQ(ScreenPixel(5, 5), kPaint);
}

TEST_F(Win32Window, HandsOnTheKeysTheProgramReads) {
  using namespace kvdl::platform;
  struct Case {
    const char* name;
    std::vector<INPUT> inputs;
    std::vector<Event> expected;
  };
  // The expected lists are exact: Shift and Alt give no entry of their own, Shift shows only as
  // kKeyShift in Tab's wParam, and lParam is 0 rather than the system's repeat count and scan
  // code.
  const Case cases[] = {
      {"Enter", {Key(0x0D, false), Key(0x0D, true)}, {{WM_KEYDOWN, VK_RETURN, 0}}},
      {"Escape", {Key(0x1B, false), Key(0x1B, true)}, {{WM_KEYDOWN, VK_ESCAPE, 0}}},
      {"Space", {Key(0x20, false), Key(0x20, true)}, {{WM_KEYDOWN, VK_SPACE, 0}}},
      {"Tab", {Key(0x09, false), Key(0x09, true)}, {{WM_KEYDOWN, VK_TAB, 0}}},
      {"ShiftTab",
       {Key(0x10, false), Key(0x09, false), Key(0x09, true), Key(0x10, true)},
       {{WM_KEYDOWN, VK_TAB, kKeyShift}}},
      {"AltSpace", {Key(0x12, false), Key(0x20, false), Key(0x20, true), Key(0x12, true)}, {{WM_SYSKEYDOWN, VK_SPACE, 0}}},
      {"Letter", {Key('N', false), Key('N', true)}, {{WM_KEYDOWN, 'N', 0}}},
      {"FunctionKeyIsNotHandedOn", {Key(0x74, false), Key(0x74, true)}, {}},
  };
  for (const Case& c : cases) {
    // Without this the marker left by the previous case would end the wait below before the new
    // keys arrive.
    window.input.clear();
    // A marker key after the case's: input arrives in order, so once the
    // marker has come, so has everything the case's keys gave.
    std::vector<INPUT> inputs = c.inputs;
    inputs.push_back(Key('Z', false));
    inputs.push_back(Key('Z', true));
    Send(inputs);
    const Event marker{WM_KEYDOWN, 'Z', 0};
    Pump([&] { return !window.input.empty() && window.input.back() == marker; });
    std::vector<Event> expected = c.expected;
    expected.push_back(marker);
    EXPECT_EQ(window.input, expected) << c.name;
  }
}

TEST_F(Win32Window, HandsOnClicksAtClientPointsAndShowsTheLinkCursor) {
  using namespace kvdl::platform;
  ClickAt(30, 20);
  // The release carries wParam 0 because the button is no longer down by then.
  EXPECT_EQ(window.input, (std::vector<Event>{{WM_LBUTTONDOWN, MK_LBUTTON, MakePointLParam(30, 20)},
                                              {WM_LBUTTONUP, 0, MakePointLParam(30, 20)}}));
  EXPECT_EQ(window.CursorPos(), (Point{30, 20}));

  const Cursor link = LoadCursorResource(154);
  ASSERT_TRUE(link);
  window.SetCursor(link);
  // Checked without pumping in between: the new cursor must be in force at once, not only after
  // the next mouse movement. System cursors are shared, so their handles can be compared.
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  window.SetCursor(nullptr);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

// Moved to a monitor of twice the DPI, the window shows every skin pixel as
// 2 x 2 screen pixels, inside its outline doubled, and hands on clicks and
// the pointer in skin pixels still; back at 96 DPI it is as before.
TEST_F(Win32Window, FollowsTheDpiOfItsMonitorInWholePixels) {
  using namespace kvdl::platform;
  Region shape;
  shape.Union({0, 0, kWidth, kHeight / 2});
  shape.Union({0, kHeight / 2, kWidth / 2, kHeight});
  window.SetWindowRgn(shape);
  window.Present(Image(1, 1, Rgb(200, 0, 200)), 20, 5);
  // Stands in for the system's message, which carries the DPI in both halves of wParam and a
  // suggested window rectangle in lParam. SendMessageW returns only after the window has handled
  // it, so pointing at a local is fine. The top-left corner stays put, which keeps ScreenPixel and
  // ClickAt valid.
  const auto dpiChanged = [&](unsigned dpi, int scale) {
    RECT suggested{kLeft, kTop, kLeft + kWidth * scale, kTop + kHeight * scale};
    SendMessageW(window.Hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  };
  dpiChanged(192, 2);
  RECT frame;
  GetWindowRect(window.Hwnd(), &frame);
  EXPECT_EQ(frame.right - frame.left, 2 * kWidth);
  EXPECT_EQ(frame.bottom - frame.top, 2 * kHeight);
  // GetWindowRgn copies into a region that must already exist, and the copy is the caller's to
  // delete. It returns ERROR for a window without a region.
  HRGN outline = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(window.Hwnd(), outline), ERROR);
  // The L doubled: the full-width part ends after row 79, so (239, 79) is inside and (239, 80)
  // outside; the lower part ends after column 119, so (119, 159) is inside and (120, 159) outside.
  EXPECT_TRUE(PtInRegion(outline, 2 * kWidth - 1, kHeight - 1));
  EXPECT_FALSE(PtInRegion(outline, 2 * kWidth - 1, kHeight));
  EXPECT_TRUE(PtInRegion(outline, kWidth - 1, 2 * kHeight - 1));
  EXPECT_FALSE(PtInRegion(outline, kWidth, 2 * kHeight - 1));
  DeleteObject(outline);
  Pump([&] { return ScreenPixel(41, 11) == Rgb(200, 0, 200); });
  // The skin pixel (20, 5) becomes the block x 40 to 41, y 10 to 11. The two points checked after
  // the loop touch it from the right and from the left.
  for (const auto& [x, y] : {std::pair{40, 10}, std::pair{41, 10}, std::pair{40, 11}, std::pair{41, 11}})
    EXPECT_EQ(ScreenPixel(x, y), Rgb(200, 0, 200)) << x << "," << y;
  EXPECT_EQ(ScreenPixel(42, 10), kPaint);
  EXPECT_EQ(ScreenPixel(39, 11), kPaint);

  // Odd screen coordinates on purpose: 61 and 41 halve to 30.5 and 20.5, and must be rounded down
  // to (30, 20).
  ClickAt(61, 41);
  EXPECT_EQ(window.input, (std::vector<Event>{{WM_LBUTTONDOWN, MK_LBUTTON, MakePointLParam(30, 20)},
                                              {WM_LBUTTONUP, 0, MakePointLParam(30, 20)}}));
  EXPECT_EQ(window.CursorPos(), (Point{30, 20}));

  dpiChanged(96, 1);
  GetWindowRect(window.Hwnd(), &frame);
  EXPECT_EQ(frame.right - frame.left, kWidth);
  EXPECT_EQ(frame.bottom - frame.top, kHeight);
  Pump([&] { return ScreenPixel(20, 5) == Rgb(200, 0, 200); });
  EXPECT_EQ(ScreenPixel(20, 5), Rgb(200, 0, 200));
  // The diagonal neighbour shows the paint again, so the pixel is back to a single one and no
  // doubled block is left.
  EXPECT_EQ(ScreenPixel(21, 6), kPaint);
}

TEST_F(Win32Window, TitleAndOpacityReachTheSystem) {
  window.SetTitle(L"42% 1.5MB/s KV Rezidazuda");
  wchar_t title[64] = {};
  GetWindowTextW(window.Hwnd(), title, 64);
  EXPECT_STREQ(title, L"42% 1.5MB/s KV Rezidazuda");
  window.SetOpacity(128);
  BYTE alpha = 0;
  DWORD flags = 0;
  // Fails for a window whose layered attributes were never set, so the assertion also shows that
  // the opacity went through them.
  ASSERT_TRUE(GetLayeredWindowAttributes(window.Hwnd(), nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
  window.SetOpacity(255);
  // Full opacity takes the layered style off altogether instead of leaving it with an alpha of
  // 255.
  EXPECT_EQ(GetWindowLongPtrW(window.Hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

// What a screen reader reads: the painted controls as children of the
// client area, in order, with their roles, states and places; pressing one
// reaches the window as WM_ACCESSIBLE_ACTION with its id.
TEST_F(Win32Window, ScreenReadersReadAndPressThePaintedControls) {
  using namespace kvdl::platform;
  // The ids 7 to 11 differ from the child numbers 1 to 5, so a mix-up of the two would show.
  const std::vector<AccessibleItem> items = {
      {7, AccessibleRole::kPushButton, L"Next", {10, 40, 60, 60}, true, true, 0},
      {8, AccessibleRole::kPushButton, L"Pause", {62, 40, 110, 60}, false, false, 0},
      {9, AccessibleRole::kLink, L"Home page", {10, 5, 80, 15}, true, false, 0},
      {10, AccessibleRole::kProgressBar, L"Progress", {10, 20, 110, 30}, true, false, 42.4},
      {11, AccessibleRole::kText, L"/games/sky/", {10, 65, 110, 75}, true, false, 0},
  };
  window.SetAccessibleItems(items);
  IAccessible* client = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(window.Hwnd(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&client)),
            S_OK);
  LONG count = 0;
  client->get_accChildCount(&count);
  ASSERT_EQ(count, 5);

  struct Expected {
    const wchar_t* name;
    LONG role;
    LONG state;
    const wchar_t* value;
  };
  // States are compared as whole values: the disabled button is unavailable and not focusable, and
  // the progress bar has no state at all. Its 42.4 is read out as 42%, and the text gives its name
  // as its value too.
  const Expected expected[] = {
      {L"Next", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED, nullptr},
      {L"Pause", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_UNAVAILABLE, nullptr},
      {L"Home page", ROLE_SYSTEM_LINK, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED, nullptr},
      {L"Progress", ROLE_SYSTEM_PROGRESSBAR, 0, L"42%"},
      {L"/games/sky/", ROLE_SYSTEM_TEXT, STATE_SYSTEM_READONLY, L"/games/sky/"},
  };
  for (LONG i = 0; i < count; ++i) {
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    // Child numbers start at 1, since 0 (CHILDID_SELF) means the client area itself.
    child.lVal = i + 1;
    BSTR name = nullptr;
    client->get_accName(child, &name);
    EXPECT_STREQ(name, expected[i].name);
    SysFreeString(name);
    VARIANT role, state;
    client->get_accRole(child, &role);
    client->get_accState(child, &state);
    EXPECT_EQ(role.lVal, expected[i].role) << i;
    EXPECT_EQ(state.lVal, expected[i].state) << i;
    BSTR value = nullptr;
    client->get_accValue(child, &value);
    // Buttons and links must give no string at all, not an empty one. SysFreeString accepts the
    // null pointer.
    if (expected[i].value) EXPECT_STREQ(value, expected[i].value) << i;
    else EXPECT_EQ(value, nullptr) << i;
    SysFreeString(value);
    LONG x = 0, y = 0, w = 0, h = 0;
    client->accLocation(&x, &y, &w, &h, child);
    const Rect& r = items[static_cast<size_t>(i)].rect;
    // accLocation answers in screen coordinates with a width and a height. For "Next", {10, 40,
    // 60, 60} becomes x 70, y 90, 50 wide and 20 high, hence {70, 90, 120, 110}.
    EXPECT_EQ((Rect{x, y, x + w, y + h}), (Rect{kLeft + r.left, kTop + r.top, kLeft + r.right, kTop + r.bottom})) << i;
    VARIANT hit;
    client->accHitTest(kLeft + r.left + 1, kTop + r.top + 1, &hit);
    EXPECT_EQ(hit.lVal, i + 1);
  }

  VARIANT next, pause;
  VariantInit(&next);
  VariantInit(&pause);
  next.vt = pause.vt = VT_I4;
  next.lVal = 1;
  pause.lVal = 2;
  // Pressed before the enabled button, so that a message wrongly sent for id 8 would stand in the
  // list compared below.
  EXPECT_NE(client->accDoDefaultAction(pause), S_OK) << "a disabled button does nothing";
  EXPECT_EQ(client->accDoDefaultAction(next), S_OK);
  Pump([&] { return !window.input.empty(); });
  EXPECT_EQ(window.input, (std::vector<Event>{{WM_ACCESSIBLE_ACTION, 7, 0}}));

  // A client that holds the object past the window gets errors, not a crash.
  window.Destroy();
  // Only the test's own reference keeps the object alive here, so it's released after this last
  // call.
  EXPECT_NE(client->get_accChildCount(&count), S_OK);
  client->Release();
}

}  // namespace
