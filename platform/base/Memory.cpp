#include "platform/base/Memory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zuvo::platform {

void keepLargeBlocksApart() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__GLIBC__)
    // A fixed bound also keeps the heap's trim threshold where it is.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  });
}

}  // namespace zuvo::platform
