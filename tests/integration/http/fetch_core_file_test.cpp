/*
 * Fetches a module from a local server into a sandbox folder and checks what is left there after a
 * success, a refusal or a broken transfer. Each test serves a body, hands the fetch a URL, a
 * target path and the SHA-256 it should accept, then looks at the outcome, the reason and the
 * names in the folder. Those names show whether a temporary file stayed behind, so a helper that
 * writes to the folder has to tidy up before they are read.
 */
#include "net/fetch_core_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local_http_server.h"
#include "net/fetch_bounds.h"
#include "oversized_body.h"
#include "platform/digest.h"
#include "raw_http_server.h"
#include "sandbox.h"

namespace {

using Outcome = kvdl::CoreFileFetch::Outcome;

class FetchCoreFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> Names() const { return folder.Names(); }
  // Hashes through a file in the sandbox and removes it again, so that the checks on Names() do
  // not see it. The temporary stream closes at the end of its statement, so the bytes are on file
  // before they are hashed.
  std::string Digest(const std::string& bytes) {
    std::ofstream(folder / "digest-of", std::ios::binary) << bytes;
    std::string digest = kvdl::platform::Sha256FileHex((folder / "digest-of").string());
    std::filesystem::remove(folder / "digest-of");
    return digest;
  }
  std::string ReadTarget() const {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  kvdl::testing::Sandbox folder;
  std::filesystem::path target = folder / "DLBT.so";
};

std::string Module(size_t size) {
  std::string bytes(size, '\0');
  // The i / 256 term makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256 is (1792 +
  // 1) & 0xFF = 1. A block lost or written twice therefore changes the content.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

TEST_F(FetchCoreFileTest, AnAcceptedBodyLandsAtThePathAndStaysOpenAsChecked) {
  LocalHttpServer server;
  // Large enough for the transfer to run ahead of the writer and be held back.
  const std::string module = Module(3000017);
  server.server().Get("/DLBT.so", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(module, "application/octet-stream");
  });
  kvdl::CoreFileFetch fetched = kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring(), Digest(module));
  ASSERT_EQ(fetched.outcome, Outcome::kInstalled) << fetched.reason;
  EXPECT_EQ(fetched.reason, "");
  EXPECT_EQ(ReadTarget(), module);
  EXPECT_EQ(Names(), std::vector<std::string>{"DLBT.so"});

  // Whatever is put at the path afterwards, the open file is what was checked.
  // (Windows refuses the swap while the file is held; that hold has tests of
  // its own.)
  std::ofstream(folder / "swapped", std::ios::binary) << "swapped";
  // With an error code the refused rename on Windows does not throw, and the check below holds
  // either way.
  std::error_code refusedWhileHeld;
  std::filesystem::rename(folder / "swapped", target, refusedWhileHeld);
  EXPECT_EQ(kvdl::platform::Sha256Hex(fetched.file), Digest(module));
}

TEST_F(FetchCoreFileTest, AFailedFetchLeavesWhatWasThereAndNoTemporary) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool acceptBody;
    Outcome outcome;
    std::string reason;  // a part of the reason
  };
  // The 404 case accepts the digest of its own body, so only the status can make it fail; the 200
  // case fails on the digest alone.
  const std::vector<Case> cases = {
      {"error status", 404, "no module here", true, Outcome::kNotReceived, "HTTP status 404"},
      {"a body that is not the accepted module", 200, Module(5000), false, Outcome::kRejected,
       "is not the accepted"},
  };
  LocalHttpServer server;
  const Case* current = nullptr;
  server.server().Get("/DLBT.so", [&](const httplib::Request&, httplib::Response& res) {
    res.status = current->status;
    res.set_content(current->body, "application/octet-stream");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler dereferences this pointer, so it must be set before the fetch.
    current = &c;
    std::ofstream(target, std::ios::binary) << "the module before";
    const auto fetched = kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring(),
                                             c.acceptBody ? Digest(c.body) : Digest("another module"));
    EXPECT_EQ(fetched.outcome, c.outcome);
    EXPECT_NE(fetched.reason.find(c.reason), std::string::npos) << fetched.reason;
    EXPECT_FALSE(fetched.file.IsOpen());
    EXPECT_EQ(ReadTarget(), "the module before");
    EXPECT_EQ(Names(), std::vector<std::string>{"DLBT.so"});
  }
}

TEST_F(FetchCoreFileTest, ConnectionCutMidBodyLeavesNoFileAndNoTemporary) {
  // Half of the declared 50000 bytes arrive before the close. They equal the first half of the
  // accepted module, so the missing rest is the only thing wrong.
  RawHttpServer server(DeclaredResponse("50000", Module(25000)), RawHttpServer::After::kClose);
  const auto fetched = kvdl::FetchCoreFile(server.WideUrl("/DLBT.so"), target.wstring(), Digest(Module(50000)));
  EXPECT_EQ(fetched.outcome, Outcome::kNotReceived);
  EXPECT_NE(fetched.reason.find("after 25000 bytes"), std::string::npos) << fetched.reason;
  EXPECT_TRUE(Names().empty());
}

// A hostile server answers 200 MiB, declared or not.
TEST_F(FetchCoreFileTest, AModuleAboveTheBoundIsCutOffThereAndLeavesNothing) {
  constexpr size_t kAnswer = 200 * kvdl::kMiB;
  LocalHttpServer server;
  OversizedBody body(server.server(), "/DLBT.so", kAnswer, kAnswer);
  struct Case {
    const char* path;
    std::string reason;
    size_t mostSent;  // the client stopped reading here, give or take the socket buffers
  };
  // A declared length is refused before the body is read, so only what the buffers take may be
  // sent. Without one the client has to read up to the bound, which allows 64 + 16 = 80 MiB.
  const std::vector<Case> cases = {
      {"/declared/DLBT.so", "the body is larger than the 64 MiB allowed (the server declares 209715200 bytes)", 16 * kvdl::kMiB},
      {"/chunked/DLBT.so", "the body is larger than the 64 MiB allowed", kvdl::kMaxCoreFileSize + 16 * kvdl::kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    body.ResetCount();
    const auto fetched = kvdl::FetchCoreFile(server.WideUrl(c.path), target.wstring(), Digest("any"));
    EXPECT_EQ(fetched.outcome, Outcome::kNotReceived);
    EXPECT_NE(fetched.reason.find(c.reason), std::string::npos) << fetched.reason;
    EXPECT_TRUE(Names().empty()) << "neither the module's name nor a temporary file";
    EXPECT_LE(body.Sent(), c.mostSent);
  }
}

}  // namespace
