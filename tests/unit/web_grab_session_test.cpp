/*
 * Checks the status text that a session keeps as request notifications arrive. Tests call
 * OnStatusCallback directly with a status number and its data, so no connection is made, and then
 * read StatusText.
 */
#include "net/web_grab_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/http_status.h"

namespace {

using kvdl::CWebGrabSession;

TEST(WebGrabSession, EachNotificationLeavesItsText) {
  struct Case {
    unsigned status;
    std::string info;
    std::wstring text;
  };
  const Case cases[] = {
      {10, "config.example", L"Resolving name for config.example"},
      {11, "127.0.0.1", L"Resolved name for 127.0.0.1"},
      {20, "127.0.0.1", L"Connecting to socket address "},
      {21, "127.0.0.1", L"Connected to socket address"},
      {30, "", L"Sending request..."},
      {31, "", L"Request sent"},
      {41, "", L"Response received"},
      {50, "", L"Closing the connection to the server"},
      {51, "", L"Connection to the server closed"},
      {60, "", L""},
      {100, "", L"Request complete"},
      {77, "", L"Unknown status: 77"},
  };
  for (const Case& c : cases) {
    CWebGrabSession session;
    // The earlier text tells a notification that empties the text, such as 60, from one that
    // leaves it alone. Statuses 20 and 21 are given an address too, but their texts do not show
    // it.
    session.SetStatus(L"before");
    session.OnStatusCallback(1, c.status, c.info.data(), c.info.size());
    EXPECT_EQ(session.StatusText(), c.text) << c.status;
  }
}

TEST(WebGrabSession, SomeNotificationsLeaveTheTextAlone) {
  for (unsigned status : {40u, 70u}) {
    CWebGrabSession session;
    session.SetStatus(L"before");
    session.OnStatusCallback(1, status, nullptr, 0);
    EXPECT_EQ(session.StatusText(), L"before") << status;
  }
}

TEST(WebGrabSession, RequestCompleteShowsResultAndErrorWords) {
  CWebGrabSession session;
  // With this record attached, status 100 adds both words as eight hex digits, so 0x1C shows as
  // 0000001C. Without data, as in the table above, the text is just "Request complete".
  const kvdl::platform::HttpCompletion completion{0, 0x1C};
  session.OnStatusCallback(1, 100, &completion, sizeof completion);
  EXPECT_EQ(session.StatusText(), L"Request complete, dwResult = 00000000, dwError = 0000001C");
}

TEST(WebGrabSession, StatusTextKeepsAtMost511Characters) {
  CWebGrabSession session;
  const std::wstring longText(600, L'x');
  // SetStatus takes a format, so the long text goes in through %ls. The 600 characters are cut to
  // 511.
  session.SetStatus(L"%ls", longText.c_str());
  EXPECT_EQ(session.StatusText(), std::wstring(511, L'x'));
}

}  // namespace
