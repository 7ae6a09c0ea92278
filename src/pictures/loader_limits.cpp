#include "pictures/loader_limits.h"

#include <cstdlib>

namespace tarvelo {

void limit_image_loaders() {
  // In thousands of bytes: 536,871,000, the decode limit of 512 MiB rounded up.
  ::setenv("JPEGMEM", "536871", 1);
  // Far above any picture the decode limit lets through.
  ::setenv("VIPS_DISC_THRESHOLD", "1024g", 1);
}

}  // namespace tarvelo
