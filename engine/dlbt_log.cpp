/*
 * Passes the pieces on to the program's shared log-line writer, tagged "DLBT".
 */
#include "dlbt_log.h"

#include "util/log_text.h"

namespace dlbt::internal {

void Log(std::initializer_list<std::string_view> pieces) { kvdl::WriteLogLine("DLBT", pieces); }

}  // namespace dlbt::internal
