// The downloader: delivers one game client to the player's machine.
#include <clocale>

#include "app/kv_app.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kvdl::CKVReziDazudaApp app(kvdl::CommandLineText(argc, argv));
  app.InitInstance();
  return app.ExitCode();
}
