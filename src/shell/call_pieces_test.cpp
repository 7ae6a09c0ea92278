#include "shell/call_pieces.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/call_message.h"

namespace tarvelo::shell {
namespace {

// One piece as the page's bridge sends it, read as the window reads every message.
std::expected<std::optional<std::string>, std::string> send_piece(CallPieces& pieces, const nlohmann::json& args) {
  auto message = parse_command_call(nlohmann::json{{"name", kCallPieceName}, {"args", args}}.dump());
  EXPECT_TRUE(message) << message.error();
  EXPECT_EQ(message->name, kCallPieceName);
  return pieces.take(message->args);
}

nlohmann::json piece(const char* call, const char* name, const std::string& text, bool last) {
  return {{"call", call}, {"name", name}, {"text", text}, {"last", last}};
}

TEST(CallPieces, JoinsThePiecesOfEachCallIntoTheCallOneMessageWouldHaveBeen) {
  const nlohmann::json args = {
      {"originalPath", "/sets/evening \"late\".json"},
      {"playlist", {{"name", "夜の部 \\ mix"}, {"tracks", {{{"imageBase64", std::string(3000, 'A')}}}}}},
  };
  const std::string text = args.dump();
  // Cut anywhere the page may cut: inside a key, inside an escape, right after a character of
  // three bytes (the page never cuts a character in two).
  const std::vector<std::size_t> cuts = {1, 20, text.find("\\\""), text.find("夜") + 3, 500, text.size() - 1};
  CallPieces pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    const bool last = i == cuts.size();
    // A second call sent meanwhile keeps its own pieces.
    ASSERT_TRUE(send_piece(pieces, piece("8", "log_info", i == 0 ? R"({"category":)" : "", false)));
    auto whole = send_piece(pieces, piece("7", "save_autosave", text.substr(from, to - from), last));
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ(whole->has_value(), last);
    from = to;
    if (!last) continue;
    auto call = parse_command_call(std::move(**whole));
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->name, "save_autosave");
    EXPECT_EQ(call->args.tree(), args);
  }
  auto other = send_piece(pieces, piece("8", "log_info", R"("APP"})", true));
  ASSERT_TRUE(other && other->has_value());
  EXPECT_EQ(**other, R"({"name":"log_info","args":{"category":"APP"}})");
  EXPECT_EQ(pieces.size(), 0U);
}

TEST(CallPieces, RefusesWhatIsNoPieceAndDropsACallThatGoesWrong) {
  struct Case {
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {{{"name", "x"}, {"text", "{"}, {"last", true}}, "Missing"},
      {{{"call", "1"}, {"text", "{"}, {"last", true}}, "Missing"},
      {{{"call", "1"}, {"name", "x"}, {"last", true}}, "Missing"},
      {{{"call", "1"}, {"name", "x"}, {"text", "{"}}, "Missing"},
      {{{"call", 1}, {"name", "x"}, {"text", "{"}, {"last", true}}, "call"},
      {{{"call", "1"}, {"name", "x"}, {"text", 5}, {"last", true}}, "text"},
      {{{"call", "1"}, {"name", "x"}, {"text", "{"}, {"last", "yes"}}, "last"},
  };
  for (const auto& c : cases) {
    CallPieces pieces;
    auto taken = send_piece(pieces, c.args);
    ASSERT_FALSE(taken) << c.args.dump();
    EXPECT_NE(taken.error().find(c.error), std::string::npos) << taken.error();
    EXPECT_EQ(pieces.size(), 0U);
  }

  CallPieces pieces;
  ASSERT_TRUE(send_piece(pieces, piece("1", "save_autosave", "{", false)));
  auto mixed = send_piece(pieces, piece("1", "delete_autosave", "}", true));
  ASSERT_FALSE(mixed);
  EXPECT_EQ(pieces.size(), 0U) << "a call with a foreign piece is dropped, not finished";
}

TEST(CallPieces, HoldsNoMoreThanItsLimitOverEveryUnfinishedCall) {
  CallPieces pieces(200);
  ASSERT_TRUE(send_piece(pieces, piece("1", "a", std::string(100, 'x'), false)));
  auto over = send_piece(pieces, piece("2", "b", std::string(100, 'y'), false));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Arguments of b are too long");
  // The refused call held nothing; the first one still grows to the limit, and no further.
  ASSERT_TRUE(send_piece(pieces, piece("1", "a", std::string(50, 'x'), false)));
  ASSERT_FALSE(send_piece(pieces, piece("1", "a", std::string(50, 'x'), false)));
  EXPECT_EQ(pieces.size(), 0U);
  // What the dropped calls held is free again.
  ASSERT_TRUE(send_piece(pieces, piece("3", "c", std::string(150, 'z'), false)));
  pieces.clear();
  EXPECT_EQ(pieces.size(), 0U);
  ASSERT_TRUE(send_piece(pieces, piece("4", "d", std::string(150, 'z'), false)));
}

TEST(CallPieces, RefusesTheRestOfARefusedCallAndHoldsNothingOfIt) {
  CallPieces pieces(100);
  ASSERT_FALSE(send_piece(pieces, piece("1", "a", std::string(150, 'x'), false)));
  // Pieces the page sent before it heard of the refusal.
  auto next = send_piece(pieces, piece("1", "a", "{}", false));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "Arguments of a were refused");
  EXPECT_EQ(pieces.size(), 0U);
  ASSERT_FALSE(send_piece(pieces, piece("1", "a", "}", true)));
  // Its last piece ended it: the same number may begin a call again.
  auto again = send_piece(pieces, piece("1", "a", "{}", true));
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ(**again, R"({"name":"a","args":{}})");
}

}  // namespace
}  // namespace tarvelo::shell
