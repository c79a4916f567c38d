/*
 * Fixes the reading rules of the configuration page, odd ones included, since pages depend on
 * them. A table of small documents goes through GetConfigValue by way of Lookup; the batch reader
 * GetConfigValues is then held against the same Lookup, and SplitConfigLines is checked alone for
 * how text becomes lines.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

namespace {

using kvdl::GetConfigValue;

std::wstring Lookup(const std::wstring& document, const std::wstring& section, const std::wstring& key,
                    const std::wstring& fallback = L"DEF") {
  // Starts with a value that no case expects, so a reader that leaves the output untouched on a
  // miss fails instead of passing by luck.
  std::wstring value = L"garbage";
  GetConfigValue(fallback, section, key, value, document);
  return value;
}

// One document and one question to it. An expected L"DEF" means not found, as that is Lookup's
// fallback; an empty expected value means the key was there with nothing after the equals sign.
struct LookupCase {
  const char* name;
  std::wstring document;
  std::wstring section;
  std::wstring key;
  std::wstring expected;
};

// GoogleTest finds this by argument type and prints the case's name; otherwise it would dump the
// raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConfigLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConfigLookup, FindsTheValueOrTheDefault) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(Lookup(c.document, c.section, c.key), c.expected) << c.name;
}

// Lines end at CR and LF is dropped, so "[a]\nk=1\n" becomes the single line "[a]k=1" and holds no
// key. A header opens a section when it merely starts with the name: "[navUrlOld]" answers for
// navUrl, and if the key is missing there, the real "[navUrl]" is not tried. Keys, in contrast,
// must match whole, so "numberOfPeers" is not "number". The names become test names, so they must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ReaderEdgeCases, ConfigLookup,
    testing::Values(
        LookupCase{"crlf", L"[a]\r\nk=1\r\n", L"a", L"k", L"1"},
        LookupCase{"cr_only", L"[a]\rk=1\r", L"a", L"k", L"1"},
        LookupCase{"lf_only_is_one_line", L"[a]\nk=1\n", L"a", L"k", L"DEF"},
        LookupCase{"blanks_around_equals", L"[a]\r\n  posy = 203  \r\n", L"a", L"posy", L"203"},
        LookupCase{"blank_after_bracket", L"[ navUrl ]\r\nurl=x\r\n", L"navUrl", L"url", L"x"},
        LookupCase{"prefix_header_searched_first",
                   L"[navUrlOld]\r\nurl=old\r\n[navUrl]\r\nurl=new\r\n", L"navUrl", L"url", L"old"},
        LookupCase{"prefix_header_without_key_stops_at_real_one",
                   L"[navUrlOld]\r\nother=1\r\n[navUrl]\r\nurl=new\r\n", L"navUrl", L"url", L"DEF"},
        LookupCase{"case_sensitive_section", L"[NavUrl]\r\nurl=x\r\n", L"navUrl", L"url", L"DEF"},
        LookupCase{"case_sensitive_key", L"[a]\r\nURL=x\r\n", L"a", L"url", L"DEF"},
        LookupCase{"equals_in_value", L"[a]\r\nurl = a=b\r\n", L"a", L"url", L"a=b"},
        LookupCase{"empty_value_is_not_default", L"[a]\r\nurl=\r\n", L"a", L"url", L""},
        LookupCase{"missing_key", L"[a]\r\nother=1\r\n", L"a", L"url", L"DEF"},
        LookupCase{"key_before_any_header", L"url=x\r\n[a]\r\n", L"a", L"url", L"DEF"},
        LookupCase{"key_under_other_section", L"[b]\r\nurl=x\r\n[a]\r\n", L"a", L"url", L"DEF"},
        LookupCase{"only_first_matching_section",
                   L"[a]\r\nother=1\r\n[a]\r\nurl=x\r\n", L"a", L"url", L"DEF"},
        LookupCase{"comment_lines_skipped",
                   L"[a]\r\n# url=no\r\n, url=no\r\nurl=yes\r\n", L"a", L"url", L"yes"},
        LookupCase{"first_key_line_wins", L"[a]\r\nurl=1\r\nurl=2\r\n", L"a", L"url", L"1"},
        LookupCase{"longer_key_is_not_the_key", L"[a]\r\nnumberOfPeers=4\r\nnumber=7\r\n", L"a",
                   L"number", L"7"},
        LookupCase{"tabs_and_inner_blanks_kept", L"\t[a]\t\r\n\tname = KV  Demo \t\r\n", L"a", L"name",
                   L"KV  Demo"},
        LookupCase{"empty_document", L"", L"a", L"url", L"DEF"},
        LookupCase{"lf_inside_a_line_is_dropped", L"[a]\r\nurl=\nx\r\n", L"a", L"url", L"x"},
        LookupCase{"key_holding_equals", L"[a]\r\nk=v = w\r\n", L"a", L"k=v", L"w"},
        LookupCase{"key_ending_in_a_blank", L"[a]\r\nk =v\r\n", L"a", L"k ", L"v"},
        LookupCase{"header_ends_a_section_it_does_not_open", L"[a]\r\n[b]\r\nurl=x\r\n", L"a", L"url",
                   L"DEF"},
        LookupCase{"empty_section_name", L"[a]\r\nurl=x\r\n", L"", L"url", L"DEF"},
        LookupCase{"empty_key_name", L"[a]\r\nurl=x\r\n", L"a", L"", L"DEF"},
        LookupCase{"non_ascii_value_kept", L"[a]\r\nname=J\u00e9r\u00f4me\r\n", L"a", L"name",
                   L"J\u00e9r\u00f4me"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// One pass answers many queries as separate lookups would, also when one
// header opens several wanted sections or ends one and opens another.
TEST(GetConfigValues, OnePassAnswersLikeSeparateLookups) {
  // "[serverportX]" opens both serverport and serverportX, while the following "[serverport]" ends
  // both, so number=2 and port=3 are never reached.
  const std::wstring document =
      L"[serverportX]\r\nnumber=1\r\n[serverport]\r\nnumber=2\r\nport=3\r\n[b]\r\nurl=b\r\n"
      L"[a]\r\nurl=a\r\nurl=again\r\n";
  struct Wanted {
    std::wstring section, key;
  };
  const std::vector<Wanted> wanted = {{L"serverport", L"number"}, {L"serverportX", L"number"},
                                      {L"serverport", L"port"},   {L"b", L"url"},
                                      {L"a", L"url"},             {L"a", L"missing"},
                                      {L"", L"url"}};
  // Queries carry no fallback of their own, so each slot holds the default beforehand and a miss
  // leaves it there. The vector has its full size before addresses are taken, because growing it
  // later would leave the queries with dangling pointers.
  std::vector<std::wstring> values(wanted.size(), L"DEF");
  std::vector<kvdl::ConfigQuery> queries;
  for (size_t i = 0; i < wanted.size(); ++i) queries.push_back({wanted[i].section, wanted[i].key, &values[i]});
  kvdl::GetConfigValues(document, queries);
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(values[i], Lookup(document, wanted[i].section, wanted[i].key)) << i;
  }
  // The literal list catches an error that both readers share, which the comparison above would
  // let through.
  EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"1", L"DEF", L"b", L"a", L"DEF", L"DEF"}));
}

TEST(SplitConfigLines, DropsEmptyLinesAndTrimsAndIgnoresLf) {
  std::vector<std::wstring> lines;
  // Cut at each CR, the text gives "  a ", two pieces with just an LF, " b\nc" and blanks; without
  // LF and outer blanks, only "a" and "bc" are left.
  kvdl::SplitConfigLines(L"  a \r\n\r\n\r b\nc\r   \r", lines);
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"a", L"bc"}));
}

}  // namespace
