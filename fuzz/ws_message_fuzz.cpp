// Reads arbitrary bytes as one overlay client frame. Besides the sanitizers' findings, a message
// that reads must come back the same through the writer, and its written payload must read as the
// same message in the other two forms (payload before type, and the [tag, payload] array).
// The round trip is checked for UTF-8 input only, as the WebSocket layer delivers text frames:
// the writer replaces bytes that are not UTF-8, which may reorder or merge generic object keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/ws_message.h"

namespace {

std::string written(const tarvelo::WsMessage& m) {
  std::string out;
  tarvelo::write_ws_message(m, out);
  return out;
}

bool is_utf8(std::string_view s) {
  auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    std::size_t n = 0;
    if (c < 0x80) {
      n = 1;
    } else if (in(c, 0xC2, 0xDF)) {
      n = end - p >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
    } else if (in(c, 0xE0, 0xEF)) {
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      n = end - p >= 3 && in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    } else if (in(c, 0xF0, 0xF4)) {
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      n = end - p >= 4 && in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
    }
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Reads `text` and requires it to write back exactly as `expected`.
void require_reads_as(const std::string& text, const std::string& expected) {
  auto m = tarvelo::ws_message_from_json(text);
  if (!m || written(*m) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = tarvelo::ws_message_from_json(text);
  if (!message) {
    if (message.error().message.empty() || message.error().line == 0) std::abort();
    return 0;
  }
  if (!is_utf8(text)) return 0;
  const std::string first = written(*message);
  require_reads_as(first, first);

  const std::string tag(tarvelo::ws_message_tag(message->type()));
  const std::string head = "{\"type\":\"" + tag + "\",\"payload\":";
  if (first.compare(0, head.size(), head) != 0 || first.back() != '}') std::abort();
  const std::string payload = first.substr(head.size(), first.size() - head.size() - 1);
  require_reads_as("{\"payload\":" + payload + ",\"type\":\"" + tag + "\"}", first);
  require_reads_as("[\"" + tag + "\"," + payload + "]", first);
  return 0;
}
