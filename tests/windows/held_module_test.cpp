// The engine module on Windows is loaded by name, so the checked file is held
// against changes from its check to its load: while held, nobody can write,
// rename or remove it, and it loads as it was checked.
#include "engine/dlbt_module.h"
#include "platform/atomic_file.h"
#include "platform/read_only_file.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What another program could do to the file between the check and the load.
void ExpectUnchangeable(const fs::path& place, const fs::path& other) {
  std::ofstream writer(place, std::ios::binary | std::ios::app);
  EXPECT_FALSE(writer.is_open()) << "opened for writing";
  std::error_code ec;
  fs::rename(place, other, ec);
  EXPECT_TRUE(ec) << "renamed";
  EXPECT_FALSE(fs::remove(place, ec)) << "removed";
  EXPECT_TRUE(fs::exists(place));
}

// The file held for its check stays as it is until the module loads from it.
void ExpectHeldUntilLoaded(kvdl::platform::ReadOnlyFile& file, const fs::path& place, const fs::path& other) {
  ASSERT_TRUE(file.HoldAgainstChanges()) << file.ErrorText();
  ExpectUnchangeable(place, other);
  kvdl::DlbtModule module;
  std::string error;
  ASSERT_TRUE(module.Load(file, error)) << error;
  EXPECT_NE(module.DLBT_Startup, nullptr);
}

TEST(HeldModule, APresentModuleHeldForItsCheckCannotChangeUntilLoaded) {
  kvdl::testing::Sandbox sandbox;
  const fs::path place = sandbox / "DLBT.dll";
  fs::copy_file(DLBT_FAKE_MODULE, place);

  auto file = kvdl::platform::ReadOnlyFile::Open(place.string());
  ExpectHeldUntilLoaded(file, place, sandbox / "moved.dll");
}

// The fetched module is checked through the file as written, then moved into
// place and opened there anew: the copy of the writer's handle, which could
// write, must not keep that file from being held.
TEST(HeldModule, AFetchedModuleIsHeldOnceInPlaceAndLoads) {
  kvdl::testing::Sandbox sandbox;
  const fs::path place = sandbox / "DLBT.dll";
  const std::vector<char> bytes = Bytes(DLBT_FAKE_MODULE);
  kvdl::platform::AtomicFile written(place.string());
  ASSERT_TRUE(written.Write(bytes.data(), bytes.size()));
  auto file = written.ReadBack();
  ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
  ASSERT_TRUE(written.Commit());
  file = kvdl::platform::ReadOnlyFile::Open(place.string());
  ExpectHeldUntilLoaded(file, place, sandbox / "moved.dll");
}

TEST(HeldModule, AFileSomeoneWritesIsNotHeld) {
  kvdl::testing::Sandbox sandbox;
  const fs::path place = sandbox / "DLBT.dll";
  fs::copy_file(DLBT_FAKE_MODULE, place);
  std::ofstream writer(place, std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());

  auto file = kvdl::platform::ReadOnlyFile::Open(place.string());
  ASSERT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.HoldAgainstChanges());
  EXPECT_FALSE(file.ErrorText().empty());
}

}  // namespace
