#pragma once
// Glue between the message library and the client: its log lines go through our logger, and the
// version check of the generated code can be run without stopping the process.

namespace zuvo::wire {

// Routes the message library's own log lines (parse errors, fatal checks) to platform/base/Log under
// the tag "protobuf". Safe to call more than once and from any thread.
void installProtobufLogHandler();

// Checks that the message runtime is the one the generated code was built for (or a compatible later
// one). Returns false, with a log line, instead of stopping the process when it is not.
bool verifyProtobufVersion();

}  // namespace zuvo::wire
