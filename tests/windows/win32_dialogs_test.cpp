// The Win32 dialogs on a real display (Wine under Xvfb): a prompt answers
// with the button pressed, or as closed; timers keep firing while one is
// up; and ending them all (the window ends) makes every open prompt, message
// and menu answer as closed, and every later one at once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/windows/win32.h"

namespace {

using kvdl::platform::DialogButton;
using kvdl::platform::Dialogs;
using kvdl::platform::LPARAM;
using kvdl::platform::Window;
using kvdl::platform::LRESULT;
using kvdl::platform::WPARAM;

constexpr int kYes = 6, kNo = 7, kCancel = 2;
const std::vector<DialogButton> kButtons = {{kYes, L"&Yes"}, {kNo, L"&No"}};

// The first visible top-level window of this thread with the class name.
HWND ThreadWindow(const wchar_t* className) {
  struct Search {
    const wchar_t* name;
    HWND found;
  } search{className, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (IsWindowVisible(hwnd) && std::wstring(name) == s->name) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Ticks while a nested loop runs; on the third tick with the prompt on
// screen it does what the case asks.
class Ticker : public kvdl::platform::MessageTarget {
 public:
  explicit Ticker(std::function<bool()> act) : act_(std::move(act)) { SetTimer(1, 30); }
  int ticks = 0;
  bool acted = false;

 protected:
  LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM) override {
    if (msg != kvdl::platform::WM_TIMER || acted) return 0;
    if (++ticks >= 3) acted = act_();
    return 0;
  }

 private:
  std::function<bool()> act_;
};

// The prompt's dialog, once it is on screen.
HWND Prompt() { return ThreadWindow(L"#32770"); }

bool PressButton(int id) {
  HWND prompt = Prompt();
  if (!prompt) return false;
  SendMessageW(GetDlgItem(prompt, id), BM_CLICK, 0, 0);
  return true;
}

bool Key(WORD vk) {
  if (!Prompt()) return false;
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SetForegroundWindow(Prompt());
  SendInput(2, in, sizeof(INPUT));
  return true;
}

class Win32Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kvdl::platform::InitWindowing());
    ASSERT_TRUE(owner.Create(L"KV Rezidazuda", 100, 100, 200, 100));
    owner.Show(true);
  }
  class Owner : public kvdl::platform::Window {};
  Owner owner;
  std::unique_ptr<Dialogs> dialogs = kvdl::platform::MakeSystemDialogs();
};

TEST_F(Win32Dialogs, PromptAnswersWithTheButtonOrAsClosed) {
  struct Case {
    const char* name;
    std::function<bool()> act;
    int answer;
  };
  const Case cases[] = {
      {"SecondButton", [] { return PressButton(kNo); }, kNo},
      {"EnterTakesTheDefault", [] { return Key(0x0D); }, kYes},
      {"EscapeCloses", [] { return Key(0x1B); }, kCancel},
      {"CloseBoxCloses", [] { return Prompt() && (PostMessageW(Prompt(), kvdl::platform::WM_CLOSE, 0, 0), true); }, kCancel},
  };
  for (const Case& c : cases) {
    Ticker ticker(c.act);
    const int answer = dialogs->Ask(&owner, {L"Stop the download?", L"It resumes from here."}, kButtons, kYes, kCancel);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_TRUE(ticker.acted) << c.name << ": the timer did not fire while the prompt was up";
    EXPECT_EQ(Prompt(), nullptr) << c.name;
  }
}

TEST_F(Win32Dialogs, PromptShowsItsLinesAndButtonsOverTheOwner) {
  std::vector<std::wstring> texts;
  Ticker ticker([&] {
    HWND prompt = Prompt();
    if (!prompt) return false;
    EXPECT_EQ(GetWindow(prompt, GW_OWNER), static_cast<HWND>(owner.Backend().NativeHandle()));
    EXPECT_FALSE(IsWindowEnabled(static_cast<HWND>(owner.Backend().NativeHandle()))) << "not modal";
    for (HWND child = GetWindow(prompt, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[128] = {};
      GetWindowTextW(child, text, 128);
      texts.push_back(text);
    }
    return PressButton(kYes);
  });
  EXPECT_EQ(dialogs->Ask(&owner, {L"One & two", L"Three"}, kButtons, kNo, kCancel), kYes);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"One & two", L"Three", L"&Yes", L"&No"}));
  EXPECT_TRUE(IsWindowEnabled(static_cast<HWND>(owner.Backend().NativeHandle())));
}

// Whatever is open when the window ends answers as closed, and so does
// everything opened afterwards, without showing.
TEST_F(Win32Dialogs, EndAllClosesEveryNestedLoop) {
  struct Case {
    const char* name;
    const wchar_t* windowClass;
    std::function<void(Dialogs&, Window*)> open;
  };
  int asked = -1;
  unsigned chosen = 99;
  std::optional<std::wstring> folder = L"untouched";
  const Case cases[] = {
      {"Prompt", L"#32770", [&](Dialogs& d, Window* w) { asked = d.Ask(w, {L"Stop?"}, kButtons, kYes, kCancel); }},
      {"Message", L"#32770", [](Dialogs& d, Window* w) { d.MessageBox(w, L"The game is ready.", L"KV Rezidazuda"); }},
      {"About", L"#32770", [](Dialogs& d, Window* w) { d.AboutBox(w, L"KV Rezidazuda"); }},
      {"Menu", L"#32768", [&](Dialogs& d, Window* w) { chosen = d.TrackPopupMenu(w, {{1, L"&Show"}, {0, L""}, {2, L"&Close"}}); }},
      {"FolderChooser", L"#32770", [&](Dialogs& d, Window* w) { folder = d.ChooseFolder(w, L"Folder", L"C:\\"); }},
  };
  for (const Case& c : cases) {
    dialogs = kvdl::platform::MakeSystemDialogs();
    bool ended = false;
    Ticker ticker([&] {
      if (!ThreadWindow(c.windowClass)) return false;
      dialogs->EndAll();
      return ended = true;
    });
    // One that ending leaves open is closed about 2 s later, so that the
    // case fails instead of waiting for ever.
    int ticksAfterEnd = 0;
    bool leftOpen = false;
    Ticker watchdog([&] {
      if (!ended || ++ticksAfterEnd < 60) return false;
      if (HWND open = ThreadWindow(c.windowClass)) {
        leftOpen = true;
        PostMessageW(open, kvdl::platform::WM_CLOSE, 0, 0);
      }
      return true;
    });
    c.open(*dialogs, &owner);
    EXPECT_TRUE(ticker.acted) << c.name;
    EXPECT_FALSE(leftOpen) << c.name << ": still open after the window ended";
    EXPECT_EQ(ThreadWindow(c.windowClass), nullptr) << c.name;
  }
  EXPECT_EQ(asked, kCancel);
  EXPECT_EQ(chosen, 0u);
  EXPECT_EQ(folder, std::nullopt);
  // Ended: later ones answer at once, with nothing shown.
  EXPECT_EQ(dialogs->Ask(&owner, {L"Stop?"}, kButtons, kYes, kCancel), kCancel);
  EXPECT_EQ(dialogs->TrackPopupMenu(&owner, {{1, L"&Show"}}), 0u);
  EXPECT_EQ(dialogs->ChooseFolder(&owner, L"Folder", L"C:\\"), std::nullopt);
}

}  // namespace
