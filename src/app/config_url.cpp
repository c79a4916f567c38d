/*
 * Chooses the page address afresh on each call, treating an empty KVDL_CONFIG_URL as if unset.
 */
#include "app/config_url.h"

#include <cstdlib>

#include "util/text.h"

namespace kvdl {

std::wstring ConfigPageUrl() {
  if (const char* url = std::getenv("KVDL_CONFIG_URL"); url != nullptr && *url != '\0') {
    return FromUtf8(url);
  }
  return FromUtf8(std::string("http://") + KVDL_CONFIG_HOST + ":8080/ztConfig.aspx");
}

}  // namespace kvdl
