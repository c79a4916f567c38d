#include "page_check.h"

#include "config/config_lint.h"
#include "config/config_page_check.h"
#include "config/downloader_setting.h"
#include "util/page_signature.h"
#include "util/text.h"

namespace kvdl {

std::string PageSigningProblem(std::string_view bytes, std::vector<std::string>& warnings) {
  const std::string_view page = page_signature::Unsigned(bytes);
  // The program reads the page byte for byte: a byte-order mark becomes
  // part of the first section's header, and that section is never read.
  if (page.starts_with("\xEF\xBB\xBF")) return "the page starts with a byte-order mark; save it without one";
  const std::wstring text = PageText(page);
  // LF-only line ends among them: the program reads such a page as one
  // line, which sets no window size.
  for (const std::wstring& warning : LintConfig(text)) warnings.push_back(ToUtf8(warning));
  DownLoaderSetting setting;
  const auto config = setting.ParseConfig(text);
  return ConfigPageProblem(200, *config);
}

}  // namespace kvdl
