/*
 * Hands protobuf's log lines to the platform logger, with the level translated and the source
 * position put in front, and turns its version check into a yes or no answer.
 */
#include "ProtoBuf/ProtobufLogging.h"

#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>

#include <exception>
#include <mutex>
#include <string>

#include "platform/base/Log.h"

namespace zuvo::wire {
namespace {

constexpr const char* kTag = "protobuf";

platform::LogLevel levelOf(google::protobuf::LogLevel level) {
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: return platform::LogLevel::Info;
    case google::protobuf::LOGLEVEL_WARNING: return platform::LogLevel::Warning;
    case google::protobuf::LOGLEVEL_ERROR:
    case google::protobuf::LOGLEVEL_FATAL: return platform::LogLevel::Error;
  }
  // Reached only by a value outside the enumerators above, which is then logged as an error.
  return platform::LogLevel::Error;
}

void routeToLogger(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
  std::string text = message;
  if (filename != nullptr) text = std::string(filename) + ":" + std::to_string(line) + ": " + message;
  platform::logMessage(levelOf(level), kTag, text);
}

}  // namespace

void installProtobufLogHandler() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(&routeToLogger); });
}

bool verifyProtobufVersion() {
  try {
    // On a mismatch the macro raises a fatal protobuf error. It reaches the catch below as a C++
    // exception, whose text goes into the log line.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    return true;
  } catch (const std::exception& e) {
    platform::logError(kTag, std::string("message runtime does not match the generated code: ") + e.what());
    return false;
  }
}

}  // namespace zuvo::wire
