#pragma once
// Misuse of the toolkit by its caller (a table update whose row counts do not add up, a cell source
// that gives no cell): logged as an error and recovered from where the toolkit can; tests capture them
// to see the fault.

#include <string>
#include <vector>

namespace zuvo::platform::ui {

void reportProgrammingError(const std::string& what);

// Collects every programming error reported while it lives (in place of the log line).
class ProgrammingErrorCapture {
public:
  ProgrammingErrorCapture();
  ~ProgrammingErrorCapture();
  ProgrammingErrorCapture(const ProgrammingErrorCapture&) = delete;
  ProgrammingErrorCapture& operator=(const ProgrammingErrorCapture&) = delete;

  const std::vector<std::string>& errors() const { return errors_; }
  bool empty() const { return errors_.empty(); }

private:
  friend void reportProgrammingError(const std::string& what);
  std::vector<std::string> errors_;
  ProgrammingErrorCapture* previous_;
};

}  // namespace zuvo::platform::ui
