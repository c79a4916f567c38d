#pragma once
// Operator checks on a configuration document: problems that make the
// program silently fall back to defaults.
#include <string>
#include <vector>

#include "config/downloader_config.h"

namespace kvdl {

struct ConfigFieldReport {
  std::wstring section;
  std::wstring key;
  std::wstring value;
  bool isDefault;  // the document does not set it
};

// Every field of the record in record order, with the value the program reads.
std::vector<ConfigFieldReport> DescribeConfig(const std::wstring& document);

// Warnings for an operator, in document order after a leading line-end warning.
std::vector<std::wstring> LintConfig(const std::wstring& document);

}  // namespace kvdl
