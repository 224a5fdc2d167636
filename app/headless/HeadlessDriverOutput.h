#pragma once
// The event lines of the headless driver: "<time> <event>[ <detail>]", one line each, where time is
// the monotonic clock in seconds with three decimals (the same clock in every process of the
// machine, so lines of two clients can be set side by side). A detail is kept on one line: line
// ends, control bytes and bytes that are not UTF-8 are escaped. Any thread may write.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

class HeadlessDriverOutput {
public:
  using Sink = std::function<void(std::string_view line)>;  // one line with its '\n'

  // Writes to standard output (a closed pipe silences it; nothing else happens).
  HeadlessDriverOutput();
  explicit HeadlessDriverOutput(Sink sink);

  // Stamped with the current monotonic time, or with `time` for an event that happened earlier.
  void event(std::string_view name, std::string_view detail = {}, std::optional<double> time = std::nullopt);

  static std::string oneLine(std::string_view text);
  static std::string stamp(double time);

private:
  std::mutex mutex_;
  Sink sink_;
};

}  // namespace zuvo
