#include "pictures/loader_limits.h"

#include <stdlib.h>

namespace tarvelo {

void limit_image_loaders() {
  // In thousands of bytes: 536,871,000, the decode limit of 512 MiB rounded up.
  ::setenv("JPEGMEM", "536871", 1);
}

}  // namespace tarvelo
