#pragma once
// Track and play record: a playlist's tracks and the history of their plays.
//
// Playlists read and write them through TrackListKind (see models/playlist.h); one on its own
// goes through the generic readers and writers of json/json_record.h:
//
//   JsonResult<Track> t = read_at<TrackKind>(reader);   // at the reader's position
//   TrackKind::write(compact_writer, track);  TrackKind::write(pretty_writer, track);
//
// The readers check JSON kinds and widths only; content checks belong to playlist validation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.h"

namespace tarvelo {

struct PlayRecord {
  std::string startedAt;
  std::optional<std::string> endedAt;

  bool operator==(const PlayRecord&) const = default;
};

struct Track {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> imageUrl;
  std::optional<std::string> imageBase64;
  std::optional<std::string> trackUrl;
  std::string deckId;
  std::uint32_t order = 0;
  bool isPlaying = false;
  std::vector<PlayRecord> playHistory;

  bool operator==(const Track&) const = default;
};

struct PlayRecordKind {
  using type = PlayRecord;
  static bool from_json(JsonReader& r, PlayRecord& out);
  static bool from_value(const nlohmann::json& v, PlayRecord& out, JsonError& err);
  static bool from_content(Content& c, PlayRecord& out, JsonError& err);
  static void write(CompactWriter& w, const PlayRecord& v);
  static void write(PrettyWriter& w, const PlayRecord& v);
};

struct TrackKind {
  using type = Track;
  static bool from_json(JsonReader& r, Track& out);
  static bool from_value(const nlohmann::json& v, Track& out, JsonError& err);
  static bool from_content(Content& c, Track& out, JsonError& err);
  static void write(CompactWriter& w, const Track& v);
  static void write(PrettyWriter& w, const Track& v);
};
using TrackListKind = ListKind<TrackKind>;
using PlayRecordListKind = ListKind<PlayRecordKind>;

}  // namespace tarvelo
