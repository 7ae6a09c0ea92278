// Reads arbitrary bytes as a playlist file. Besides the sanitizers' findings, a text that reads
// must survive a round trip: written compact and pretty, each form reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_writer.h"
#include "models/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto playlist = tarvelo::playlist_from_json(text);
  if (!playlist) {
    if (playlist.error().display().empty()) std::abort();
    return 0;
  }
  std::string compact = tarvelo::playlist_to_json(*playlist);
  std::string pretty;
  tarvelo::PrettyWriter writer(pretty);
  tarvelo::write_playlist_pretty(writer, *playlist);
  auto from_compact = tarvelo::playlist_from_json(compact);
  auto from_pretty = tarvelo::playlist_from_json(pretty);
  // Texts that are not UTF-8 are written with replacement characters, so compare only when the
  // first write changed nothing the reader cares about.
  if (!from_compact || !from_pretty) std::abort();
  if (tarvelo::playlist_to_json(*from_compact) != compact) std::abort();
  if (tarvelo::playlist_to_json(*from_pretty) != compact) std::abort();
  return 0;
}
