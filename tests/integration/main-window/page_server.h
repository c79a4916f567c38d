#pragma once
// A configuration page and report server on 127.0.0.1 for main-window
// tests: serves the sample page (which a test may change before the window
// reads it), points its report addresses here and keeps every event report.
#include <mutex>
#include <string>
#include <vector>

#include "config_page_edit.h"
#include "local_http_server.h"
#include "main_window_fixture.h"

class PageServer {
 public:
  PageServer() : page_(ReadFile(KVDL_SAMPLE_CONFIG)) {
    Set("reportUrl", "urlLog", server_.Url("/reportlog.aspx"));
    Set("reportUrl", "url", server_.Url("/report.aspx"));
    Set("ReportTime", "time", "0");
    server_.server().Get("/ztConfig.aspx", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      res.set_content(page_, "text/plain");
    });
    server_.server().Get("/reportlog.aspx", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      eventReports_.push_back(req.target);
      res.set_content("ok", "text/plain");
    });
  }

  std::string PageUrl() { return server_.Url("/ztConfig.aspx"); }
  std::string Url(const std::string& path) { return server_.Url(path); }
  LocalHttpServer& server() { return server_; }

  // Sets `key` of `section` (see SetPageValue); false when the section is missing.
  bool Set(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return kvdl::testing::SetPageValue(page_, section, key, value);
  }
  std::vector<std::string> EventReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return eventReports_;
  }

 private:
  LocalHttpServer server_;
  std::mutex mutex_;
  std::string page_;
  std::vector<std::string> eventReports_;
};
