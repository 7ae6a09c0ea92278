#pragma once
// The overlay message: the one unit exchanged with overlay clients, {"type":TAG,"payload":...}.
//
//   std::string out;
//   write_ws_message(WsMessage{WsMessage::ToggleDeck{"deck-1"}}, out);
//     // {"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}}
//
//   JsonResult<WsMessage> m = ws_message_from_json(frame_text);
//   if (m && m->type() == WsMessageType::toggle_deck) ...std::get<WsMessage::ToggleDeck>(m->payload).deck_id
//
// The reader takes `type` and `payload` in either order, the `[tag, payload]` array form and the
// tag as {"TAG":null}. A payload that comes before its type is held as buffered content until
// the type is known; every bracket of a client's message then counts against one nesting limit,
// so no message can nest deeper than the reader allows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "json/json_error.h"
#include "json/shared_tree.h"
#include "models/playing_track.h"

namespace tarvelo {

// The kinds in declaration order; the order of the tags in the "unknown variant" text.
enum class WsMessageType : std::uint8_t {
  playing_update,
  deck_candidates,
  decks_config,
  config_update,
  toggle_deck,
  get_deck_candidates,
  play_track,
  stop_deck,
  get_decks_config,
  reset_session,
  start_recording,
  stop_recording,
  save_playlist,
  recording_status,
  save_result,
};

struct WsMessage {
  struct PlayingUpdate {
    std::vector<PlayingTrack> tracks;
    bool operator==(const PlayingUpdate&) const = default;
  };
  struct DecksConfig {
    std::vector<DeckInfo> decks;
    bool operator==(const DecksConfig&) const = default;
  };
  // Passed on as it came: objects hold their keys in ascending byte order, the last of a
  // repeated key wins, numbers are u64, i64 or double.
  struct ConfigUpdate {
    SharedTree value;
    bool operator==(const ConfigUpdate&) const = default;
  };
  struct ToggleDeck {
    std::string deck_id;
    bool operator==(const ToggleDeck&) const = default;
  };
  struct GetDeckCandidates {
    std::string deck_id;
    bool operator==(const GetDeckCandidates&) const = default;
  };
  struct PlayTrack {
    std::string track_id;
    bool operator==(const PlayTrack&) const = default;
  };
  struct StopDeck {
    std::string deck_id;
    bool operator==(const StopDeck&) const = default;
  };
  struct GetDecksConfig {
    bool operator==(const GetDecksConfig&) const = default;
  };
  struct ResetSession {
    bool operator==(const ResetSession&) const = default;
  };
  struct StartRecording {
    bool operator==(const StartRecording&) const = default;
  };
  struct StopRecording {
    bool operator==(const StopRecording&) const = default;
  };
  struct SavePlaylist {
    bool operator==(const SavePlaylist&) const = default;
  };
  struct RecordingStatus {
    bool is_recording = false;
    bool operator==(const RecordingStatus&) const = default;
  };
  struct SaveResult {
    bool success = false;
    std::optional<std::string> message;  // written as null when absent
    bool operator==(const SaveResult&) const = default;
  };

  // Alternatives in the order of WsMessageType.
  using Payload = std::variant<PlayingUpdate, DeckCandidates, DecksConfig, ConfigUpdate, ToggleDeck, GetDeckCandidates,
                               PlayTrack, StopDeck, GetDecksConfig, ResetSession, StartRecording, StopRecording,
                               SavePlaylist, RecordingStatus, SaveResult>;
  Payload payload;

  WsMessageType type() const noexcept { return static_cast<WsMessageType>(payload.index()); }
  bool operator==(const WsMessage&) const = default;
};

// "PLAYING_UPDATE", "TOGGLE_DECK", ...
std::string_view ws_message_tag(WsMessageType type);

// Appends the compact text of the message; nothing follows the closing brace. Cannot fail.
void write_ws_message(const WsMessage& message, std::string& out);

// Reads one whole text (one WebSocket text frame). Errors carry a line and column.
JsonResult<WsMessage> ws_message_from_json(std::string_view text);

}  // namespace tarvelo
