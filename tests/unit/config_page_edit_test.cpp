// The tests' page editor: a change stays inside its own section, whatever
// later sections or look-alike keys hold.
#include <gtest/gtest.h>

#include "config_page_edit.h"

namespace {

// Built to tempt a careless search: the first section has no line end before its header, "name"
// occurs in two sections, "[xagentName]" ends like "[agentName]", "urlLog" begins with "url" and
// ends in "Log", and the last line lacks its CR LF. The expected pages below repeat this text, so
// a change here must be made in them too.
const std::string kPage =
    "[serverport]\r\nnumber=6881\r\n"
    "[agentName]\r\nname=kvdemo\r\n"
    "[reportUrl]\r\nurl=http://a/\r\nurlLog=http://b/\r\n"
    "[xagentName]\r\nname=other\r\n"
    "[ReportTime]\r\ntime=2";

TEST(ConfigPageEdit, ChangesOnlyTheKeyOfItsOwnSection) {
  const struct {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    bool found;
    // The whole page is expected, not just the edited line, so damage to another section fails the
    // case as well.
    std::string page;
  } cases[] = {
      {"replaces the value", "agentName", "name", "kv2", true,
       "[serverport]\r\nnumber=6881\r\n[agentName]\r\nname=kv2\r\n[reportUrl]\r\nurl=http://a/\r\nurlLog=http://b/\r\n"
       "[xagentName]\r\nname=other\r\n[ReportTime]\r\ntime=2"},
      {"a key the section lacks is added there, not taken from the next section", "serverport", "name", "x", true,
       "[serverport]\r\nnumber=6881\r\nname=x\r\n[agentName]\r\nname=kvdemo\r\n[reportUrl]\r\nurl=http://a/\r\n"
       "urlLog=http://b/\r\n[xagentName]\r\nname=other\r\n[ReportTime]\r\ntime=2"},
      {"a key is matched whole, from the line's start", "reportUrl", "Log", "c", true,
       "[serverport]\r\nnumber=6881\r\n[agentName]\r\nname=kvdemo\r\n[reportUrl]\r\nurl=http://a/\r\n"
       "urlLog=http://b/\r\nLog=c\r\n[xagentName]\r\nname=other\r\n[ReportTime]\r\ntime=2"},
      {"the last section without a final line end", "ReportTime", "time", "0", true,
       "[serverport]\r\nnumber=6881\r\n[agentName]\r\nname=kvdemo\r\n[reportUrl]\r\nurl=http://a/\r\n"
       "urlLog=http://b/\r\n[xagentName]\r\nname=other\r\n[ReportTime]\r\ntime=0"},
      {"a key added to the last section", "ReportTime", "extra", "1", true,
       "[serverport]\r\nnumber=6881\r\n[agentName]\r\nname=kvdemo\r\n[reportUrl]\r\nurl=http://a/\r\n"
       "urlLog=http://b/\r\n[xagentName]\r\nname=other\r\n[ReportTime]\r\ntime=2\r\nextra=1\r\n"},
      {"a missing section leaves the page alone", "navUrl", "url", "y", false, kPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = kPage;
    // For key "Log" the editor compares "Log=" with the first four characters of each line; "urlL"
    // differs, so a new line goes in before "[xagentName]". For "extra" the page ends in "time=2",
    // so a CR LF is put in first.
    EXPECT_EQ(kvdl::testing::SetPageValue(page, c.section, c.key, c.value), c.found);
    EXPECT_EQ(page, c.page);
  }
}

}  // namespace
