#include "core/system_error.h"

#include <cstring>

namespace tarvelo {

std::string system_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = ::strerror_r(errnum, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errnum);
}

}  // namespace tarvelo
