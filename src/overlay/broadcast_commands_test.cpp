/*
 * Compares the exact JSON text a connected client would take from the channel after each broadcast
 * command, then checks that a message sent with no receiver is dropped and that a fresh server
 * state reports itself not ready. The table cases go through sent_by, which builds a new channel
 * for each, so no message of one case can reach another. Whole strings are compared, so key order
 * and left-out fields count too.
 */
#include "overlay/broadcast_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "models/playing_track.h"
#include "models/ws_message.h"
#include "overlay/ws_state.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

// What one connected client would be handed by each command.
std::string sent_by(const std::function<void(Broadcaster&)>& command) {
  auto channel = create_broadcaster();
  // The receiver must exist before the command runs, since a send reaches only those subscribed at
  // that moment.
  auto client = channel->subscribe();
  command(*channel);
  auto got = client->try_receive();
  EXPECT_EQ(got.status, BroadcastReceiver::Status::message);
  EXPECT_EQ(client->try_receive().status, BroadcastReceiver::Status::empty) << "exactly one message";
  // A receive without text gives an empty string, so the failure is reported by the checks and no
  // null pointer is read.
  return got.text ? *got.text : "";
}

TEST(BroadcastCommands, EachCommandSendsItsMessageAsCompactJson) {
  struct Case {
    const char* name;
    std::function<void(Broadcaster&)> command;
    std::string text;
  };
  // An absent save message is written as null, whereas an absent image, QR code URL or candidate
  // is left out of its object. The config cases show that the payload may be a bare number or a
  // list as well as an object.
  const Case cases[] = {
      {"recording on", [](Broadcaster& b) { broadcast_recording_status(b, true); },
       R"({"type":"RECORDING_STATUS","payload":{"is_recording":true}})"},
      {"recording off", [](Broadcaster& b) { broadcast_recording_status(b, false); },
       R"({"type":"RECORDING_STATUS","payload":{"is_recording":false}})"},
      {"save failed without message", [](Broadcaster& b) { broadcast_save_result(b, false, std::nullopt); },
       R"({"type":"SAVE_RESULT","payload":{"success":false,"message":null}})"},
      {"save with message", [](Broadcaster& b) { broadcast_save_result(b, true, "Saved \"set\""); },
       R"({"type":"SAVE_RESULT","payload":{"success":true,"message":"Saved \"set\""}})"},
      {"config number", [](Broadcaster& b) { broadcast_overlay_config(b, 42); },
       R"({"type":"CONFIG_UPDATE","payload":42})"},
      {"config list", [](Broadcaster& b) { broadcast_overlay_config(b, parse_value_tree(R"([1,"a",null,true])")); },
       R"({"type":"CONFIG_UPDATE","payload":[1,"a",null,true]})"},
      {"config object",
       [](Broadcaster& b) { broadcast_overlay_config(b, parse_value_tree(R"({"fontSize":18,"own":{"k":[]}})")); },
       R"({"type":"CONFIG_UPDATE","payload":{"fontSize":18,"own":{"k":[]}}})"},
      {"no tracks", [](Broadcaster& b) { broadcast_playing_update(b, {}); },
       R"({"type":"PLAYING_UPDATE","payload":{"tracks":[]}})"},
      {"tracks",
       [](Broadcaster& b) {
         // The first track has no image and the second no QR code URL, so each optional key is
         // seen once present and once absent.
         broadcast_playing_update(
             b, {PlayingTrack{"t1", "Song", "Band", std::nullopt, "Deck A", "https://x.example/t1"},
                 PlayingTrack{"t2", "Other", "Act", "data:image/png;base64,AA", "Deck B", std::nullopt}});
       },
       R"({"type":"PLAYING_UPDATE","payload":{"tracks":[)"
       R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A","qrCodeUrl":"https://x.example/t1"},)"
       R"({"id":"t2","title":"Other","artist":"Act","image":"data:image/png;base64,AA","deckName":"Deck B"}]}})"},
      {"decks",
       [](Broadcaster& b) {
         broadcast_decks_config(b, {DeckInfo{"deck-1", "Vinyl 1", DeckType::vinyl, std::nullopt}});
       },
       R"({"type":"DECKS_CONFIG","payload":{"decks":[{"id":"deck-1","name":"Vinyl 1","type":"vinyl"}]}})"},
      {"candidates",
       [](Broadcaster& b) {
         // Of the three optional members only the middle one is set, and it becomes nextUnplayed;
         // the other two leave no key.
         broadcast_deck_candidates(b, DeckCandidates{"deck-1", std::nullopt,
                                                     TrackCandidate{"t3", "Next", "Act", std::nullopt}, std::nullopt});
       },
       R"({"type":"DECK_CANDIDATES","payload":{"deckId":"deck-1","nextUnplayed":{"id":"t3","title":"Next","artist":"Act"}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent_by(c.command), c.text) << c.name;
}

TEST(BroadcastCommands, WithNoClientTheMessageIsDroppedAndALaterClientDoesNotGetIt) {
  auto channel = create_broadcaster();
  // Sending before subscribing is the point: a new receiver starts at the next sequence number,
  // and a send without receivers fills no slot.
  broadcast_recording_status(*channel, true);
  auto late = channel->subscribe();
  EXPECT_EQ(late->try_receive().status, BroadcastReceiver::Status::empty);
  EXPECT_EQ(channel->held_messages(), 0u);
}

TEST(WsStateStatus, BeforeTheServerListensTheStatusIsNotReadyOnTheFirstPort) {
  // The port is written out as a number, so a changed starting port would fail here.
  EXPECT_EQ(ws_status_to_json(read_ws_state(*new_ws_state())), R"({"ready":false,"port":9876,"connected_clients":0})");
}

}  // namespace
}  // namespace tarvelo
