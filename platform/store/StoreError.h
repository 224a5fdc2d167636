#pragma once
// What went wrong in a store operation. Operations report it through an optional out-parameter and
// never throw.

#include <string>

namespace zuvo::platform {

struct StoreError {
  enum class Code {
    None,
    Misuse,   // wrong thread, unknown entity or attribute, wrong value type, object of another context
    Busy,     // another context of this thread holds unsaved changes
    Corrupt,  // the file is damaged
    Io,       // the file cannot be opened, read or written
    Sql,      // any other failure of the database
    Gone,     // the object was deleted, or its context is gone
  };

  Code code = Code::None;
  std::string message;

  explicit operator bool() const { return code != Code::None; }
};

inline void setStoreError(StoreError* error, StoreError::Code code, std::string message) {
  if (error) {
    error->code = code;
    error->message = std::move(message);
  }
}

}  // namespace zuvo::platform
