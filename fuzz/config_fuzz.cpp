// Reads arbitrary bytes as a configuration file; a text that reads must survive a round trip
// through both writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_writer.h"
#include "models/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = tarvelo::config_from_json(text);
  if (!config) {
    if (config.error().display().empty()) std::abort();
    return 0;
  }
  std::string compact = tarvelo::config_to_json(*config);
  std::string pretty;
  tarvelo::PrettyWriter writer(pretty);
  tarvelo::write_config_pretty(writer, *config);
  auto from_compact = tarvelo::config_from_json(compact);
  auto from_pretty = tarvelo::config_from_json(pretty);
  if (!from_compact || !from_pretty) std::abort();
  if (tarvelo::config_to_json(*from_compact) != compact) std::abort();
  if (tarvelo::config_to_json(*from_pretty) != compact) std::abort();
  return 0;
}
