#pragma once
// Changing one setting of a configuration page (CR LF line ends) the way an
// operator would edit it: only inside its own section, so a key that the
// section lacks is added there instead of rewriting the same key of a later
// section.
#include <string>

namespace kvdl::testing {

// Sets `key` of `section` to `value`, adding the line at the section's end
// when the section lacks the key. False (page unchanged) without the section.
inline bool SetPageValue(std::string& page, const std::string& section, const std::string& key,
                         const std::string& value) {
  const std::string header = "[" + section + "]\r\n";
  size_t begin = page.rfind(header, 0) == 0 ? 0 : page.find("\r\n" + header);
  if (begin == std::string::npos) return false;
  begin = page.find(header, begin) + header.size();
  size_t end = page.find("\r\n[", begin - 2);
  end = end == std::string::npos ? page.size() : end + 2;
  for (size_t line = begin; line < end;) {
    const size_t lineEnd = page.find("\r\n", line);
    const size_t next = lineEnd == std::string::npos ? page.size() : lineEnd + 2;
    if (page.compare(line, key.size() + 1, key + "=") == 0) {
      const size_t valueEnd = lineEnd == std::string::npos ? page.size() : lineEnd;
      page.replace(line, valueEnd - line, key + "=" + value);
      return true;
    }
    line = next;
  }
  // A last section without a final line end gets one before the new line.
  const std::string separator = end == page.size() && !page.empty() && page.compare(end - 2, 2, "\r\n") != 0
                                    ? "\r\n"
                                    : "";
  page.insert(end, separator + key + "=" + value + "\r\n");
  return true;
}

}  // namespace kvdl::testing
