// The downloader: delivers one game client to the player's machine.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/kv_app.h"
#include "app/version.h"

int main(int argc, char** argv) {
  // Answered before the toolkit starts, so it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kvdl %s\n", kvdl::kVersion);
    return 0;
  }
  std::setlocale(LC_ALL, "");
  kvdl::CKVReziDazudaApp app(kvdl::CommandLineText(argc, argv));
  app.InitInstance();
  return app.ExitCode();
}
