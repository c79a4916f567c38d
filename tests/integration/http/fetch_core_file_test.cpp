#include "net/fetch_core_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local_http_server.h"
#include "raw_http_server.h"

namespace {

namespace fs = std::filesystem;

class FetchCoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("kvdl-core-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    target = folder / "DLBT.so";
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  fs::path folder;
  fs::path target;
};

std::string Module(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

TEST_F(FetchCoreFileTest, WholeBodyLandsAtThePath) {
  LocalHttpServer server;
  const std::string module = Module(50000);  // several pieces of 10240 bytes
  server.server().Get("/DLBT.so", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(module, "application/octet-stream");
  });
  ASSERT_TRUE(kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring()));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), module);
  EXPECT_EQ(Names(), std::vector<std::string>{"DLBT.so"});
}

TEST_F(FetchCoreFileTest, ErrorStatusLeavesNoFile) {
  LocalHttpServer server;
  server.server().Get("/DLBT.so", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no module here", "text/plain");
  });
  EXPECT_FALSE(kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring()));
  EXPECT_TRUE(Names().empty());
}

TEST_F(FetchCoreFileTest, ConnectionCutMidBodyLeavesNoFileAndNoTemporary) {
  RawHttpServer server(DeclaredResponse("50000", Module(25000)), RawHttpServer::After::kClose);
  EXPECT_FALSE(kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring()));
  EXPECT_TRUE(Names().empty());
}

}  // namespace
