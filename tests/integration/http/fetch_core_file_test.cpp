#include "net/fetch_core_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local_http_server.h"
#include "raw_http_server.h"
#include "sandbox.h"

namespace {

class FetchCoreFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> Names() const { return folder.Names(); }

  kvdl::testing::Sandbox folder;
  std::filesystem::path target = folder / "DLBT.so";
};

std::string Module(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

TEST_F(FetchCoreFileTest, WholeBodyLandsAtThePath) {
  LocalHttpServer server;
  // Large enough for the transfer to run ahead of the writer and be held back.
  const std::string module = Module(3000017);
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
