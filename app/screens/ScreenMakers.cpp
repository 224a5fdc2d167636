#include "app/screens/ScreenMakers.h"

namespace zuvo {

ScreenMakers& ScreenMakers::current() {
  static ScreenMakers makers;
  return makers;
}

}  // namespace zuvo
