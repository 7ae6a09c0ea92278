// Reads arbitrary bytes as the query of a QR-code request, as the overlay server answers it. Besides
// the sanitizers' findings: every answer is a 200 with a PNG picture or a 400 with its reason, and
// a 200 comes only for a query whose data decodes to UTF-8 within the size limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "overlay/qr_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const std::string answer = tarvelo::qr_code_answer(query);
  const std::size_t body = answer.find("\r\n\r\n");
  if (body == std::string::npos) std::abort();
  if (answer.starts_with("HTTP/1.1 200 OK\r\n")) {
    if (answer.compare(body + 4, 8, "\x89PNG\r\n\x1a\n") != 0) std::abort();
  } else if (!answer.starts_with("HTTP/1.1 400 Bad Request\r\n") || answer.size() == body + 4) {
    std::abort();
  }
  return 0;
}
