/*
 * Takes AtomicFile through commit, abandonment and failure to open, with a new sandbox folder for
 * each test. Written bytes may show at the target only after Commit, and the folder is counted
 * afterwards so that leftovers are noticed too.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  // Counts whatever lies in the folder, so a stray working file raises the number just as the
  // target does.
  size_t Entries() const { return folder.Names().size(); }
  kvdl::testing::Sandbox folder;
};

TEST_F(AtomicFileTest, CommitMovesTheWrittenBytesOntoThePath) {
  const fs::path target = folder.Files() / "module.so";
  {
    kvdl::platform::AtomicFile file(target.string());
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Write("def", 3));
    EXPECT_FALSE(fs::exists(target)) << "nothing at the path before the commit";
    ASSERT_TRUE(file.Commit());
  }
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, WithoutCommitNothingIsLeft) {
  {
    // The block's end destroys the file uncommitted, before the entries are counted.
    kvdl::platform::AtomicFile file((folder.Files() / "module.so").string());
    ASSERT_TRUE(file.Write("partial", 7));
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(AtomicFileTest, MissingFolderFailsToOpen) {
  kvdl::platform::AtomicFile file((folder.Files() / "absent" / "module.so").string());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit());
}

}  // namespace
