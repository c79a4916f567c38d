// kvdl-config: shows how the downloader reads a configuration document.
//   kvdl-config FILE
//   kvdl-config URL     (http:// or https://, fetched as the downloader fetches it)
// Prints every setting as section.key=value in record order (defaults are
// marked), then warnings about the document on standard error.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_lint.h"
#include "net/web_grab.h"
#include "util/text.h"

namespace {

// The usage on standard output for --help (status 0), on standard error
// for a bad command line (status 2).
int Usage(int status = 2) {
  std::fprintf(status == 0 ? stdout : stderr,
               "usage: kvdl-config FILE|URL\n"
               "Prints every setting of a configuration document as section.key=value,\n"
               "then warnings about the document on standard error.\n");
  return status;
}

bool IsHttpUrl(const std::string& source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

// Fetches the page with the downloader's own grabber and agent. The
// downloader itself only looks at the status text; an operator also wants
// to hear about an error page, which would give a record of defaults.
bool FetchDocument(const std::string& url, std::wstring& document, std::string& error) {
  kvdl::CWebGrab grab;
  if (grab.FetchPage(kvdl::FromUtf8(url), document)) return true;
  const std::string status = kvdl::ToUtf8(grab.LastStatusText());
  error = "cannot fetch " + url + ": " + (status.empty() ? "server answered" : status) + " (status " +
          std::to_string(grab.StatusCode()) + ")";
  return false;
}

bool ReadDocument(const std::string& source, std::wstring& document, std::string& error) {
  if (IsHttpUrl(source)) return FetchDocument(source, document, error);
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error = "cannot read " + source;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    error = "error while reading " + source;
    return false;
  }
  // Read as the program reads its page, so both see the same text.
  document = kvdl::PageText(bytes.view());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::string argument = argv[1];
  if (argument == "-h" || argument == "--help") return Usage(0);
  // A file whose name starts with '-' is still reachable as ./-name.
  if (argument.starts_with('-')) return Usage();
  std::wstring document;
  std::string error;
  if (!ReadDocument(argv[1], document, error)) {
    std::fprintf(stderr, "kvdl-config: %s\n", error.c_str());
    return 1;
  }
  for (const kvdl::ConfigFieldReport& field : kvdl::DescribeConfig(document)) {
    std::printf("%s.%s=%s%s\n", kvdl::ToUtf8(field.section).c_str(), kvdl::ToUtf8(field.key).c_str(),
                kvdl::ToUtf8(field.value).c_str(), field.isDefault ? "\t(default)" : "");
  }
  for (const std::wstring& warning : kvdl::LintConfig(document)) {
    std::fprintf(stderr, "warning: %s\n", kvdl::ToUtf8(warning).c_str());
  }
  return 0;
}
