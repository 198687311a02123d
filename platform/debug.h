// Debug output (the Windows OutputDebugString): every line goes to one
// process-wide sink. By default nothing is written. At first use the
// environment variable KESTREL_DEBUG_OUTPUT selects a sink: "stderr" writes
// each line to standard error, any other non-empty value is a file path the
// lines are appended to. Tests install a capturing sink with SetDebugSink.
// Thread-safe: calls into the sink are serialised (so a sink must not call
// OutputDebugString or SetDebugSink itself).
#pragma once

#include <functional>
#include <string_view>

namespace platform {

using TDebugSink = std::function<void(std::string_view)>;

// Hands the line (without a line end; the stderr and file sinks add '\n') to
// the sink.
void OutputDebugString(std::string_view line);
// Installs a sink (an empty function = write nothing) and returns the previous
// one (the one chosen from the environment when none was installed yet).
TDebugSink SetDebugSink(TDebugSink sink);

}  // namespace platform
