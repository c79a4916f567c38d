#pragma once
// What the main window's tests share: dialogs that record instead of showing.
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

struct ScriptedDialogs : kvdl::platform::Dialogs {
  std::vector<std::wstring> messages;
  std::vector<std::wstring> captions;
  std::vector<std::wstring> menuTexts;
  int aboutBoxes = 0;
  unsigned menuChoice = 0;  // what the user picks from the next menu
  std::function<void()> whileMessageShows;  // runs while a message box is up
  // Runs once, inside the next dialog or menu while it is up: what the
  // nested loop delivers meanwhile (a timer tick, a close request).
  std::function<void()> whileOpen;
  void WhileOpen() {
    if (auto run = std::exchange(whileOpen, nullptr)) run();
  }
  void MessageBox(kvdl::platform::Window*, const std::wstring& text, const std::wstring& caption) override {
    messages.push_back(text);
    captions.push_back(caption);
    if (whileMessageShows) whileMessageShows();
    WhileOpen();
  }
  void AboutBox(kvdl::platform::Window*, const std::wstring&) override { ++aboutBoxes; }
  unsigned TrackPopupMenu(kvdl::platform::Window*, const std::vector<kvdl::platform::MenuItem>& items) override {
    for (const auto& item : items) menuTexts.push_back(item.text);
    WhileOpen();
    return menuChoice;
  }
  std::vector<std::vector<std::wstring>> asked;  // the lines of each question, in order
  std::vector<int> answers;  // the answers to the next questions; closed when none is left
  std::optional<std::wstring> folderChoice;  // what the folder chooser returns
  std::vector<std::wstring> folderStarts;    // where each folder chooser started
  int Ask(kvdl::platform::Window*, const std::vector<std::wstring>& lines,
          const std::vector<kvdl::platform::DialogButton>&, int, int cancelId) override {
    asked.push_back(lines);
    WhileOpen();
    if (answers.empty()) return cancelId;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::optional<std::wstring> ChooseFolder(kvdl::platform::Window*, const std::wstring&,
                                           const std::wstring& start) override {
    folderStarts.push_back(start);
    WhileOpen();
    return folderChoice;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
