/*
 * Checks that binding arguments from a call's text gives the values and the rejection wording that
 * the value tree gives. Most tests wrap an argument object into a whole call, read it with
 * read_call_text and bind single keys through CommandArgs. Results are compared with a reading of
 * the parsed tree or with fixed strings, so a change in wording fails here. The last test covers
 * the step before binding: which call texts are refused whole, and at what nesting depth.
 */
#include "app/command_args.h"

#include <string>

#include <gtest/gtest.h>

#include "models/playlist.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

// The arguments of a call whose argument object is `args_text`, read as the host reads them.
CallArguments arguments(const std::string& args_text) {
  // The shared string is passed below both as the text and as its owner, so the returned arguments
  // stay readable after this function ends.
  auto text = std::make_shared<const std::string>(R"({"name":"c","args":)" + args_text + "}");
  auto call = read_call_text(*text, text, "args");
  EXPECT_TRUE(call) << args_text;
  // The check above is an EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failure the test goes on with no arguments.
  return call ? call->args : CallArguments();
}

// A record argument read from its text answers what reading its tree answers, refusals word for
// word: the texts the page has always been given.
TEST(CommandArgs, ReadsARecordFromItsTextAsFromItsTree) {
  const std::string good = R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[)"
                           R"({"id":"t","title":"T","artist":"A","deckId":"d","order":1,"isPlaying":false,)"
                           R"("playHistory":[{"startedAt":"s","endedAt":null}]}]})";
  // The cases do not say which are accepted, as the loop only requires both readings to agree. The
  // last one nests 300 arrays under an unknown key: deep, yet within the 512 levels a call may
  // have, so the call itself reads and the record binding decides.
  const std::string cases[] = {
      good,
      R"({"name":1,"id":2})",  // first refusal in the tree's key order
      R"({"id":"p","name":5,"name":"n","createdAt":"c","updatedAt":"u","tracks":[]})",  // last of a repeated key
      R"({"id":"p","name":"n","name":5,"createdAt":"c","updatedAt":"u","tracks":[]})",
      R"(["p","n",null,"c","u",[]])",
      R"(["p","n",null,"c","u",[],null,null,null,1])",
      R"(["p","n"])",
      R"("text")",
      R"({"\u0069d":"p","name":"\u00e9","createdAt":"c","updatedAt":"u","tracks":[],"x":[[{"a":1e-5}]]})",
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],"recordingStartTime":-0})",
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],"recordingStartTime":1.5})",
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],"recordingStartTime":1e30})",
      // The next two cases are each one text split over two lines.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],)"
      R"("decks":[{"id":"d","name":"D","type":{"vinyl":null},"order":1}]})",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],)"
      R"("decks":[{"id":"d","name":"D","type":{},"order":1}]})",
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],"x":)" + std::string(300, '[') +
          std::string(300, ']') + "}",
  };
  for (const auto& text : cases) {
    const CallArguments args = arguments(R"({"playlist":)" + text + "}");
    const auto read = CommandArgs("save_playlist", args).record<PlaylistKind>("playlist");
    // This is the reference: the same kind read from a tree of the same text, without the call
    // around it.
    const auto from_tree = read_value<PlaylistKind>(parse_value_tree(text));
    // Stops the test on a disagreement, since the lines below take the value or the error from
    // both results.
    ASSERT_EQ(read.has_value(), from_tree.has_value()) << text;
    if (read)
      EXPECT_EQ(*read, *from_tree) << text;
    else
      EXPECT_EQ(read.error(), "Invalid argument 'playlist' for command save_playlist: " + from_tree.error().display())
          << text;
  }
}

// Each row binds the key `k` with one reader and gives the complete rejection. A new row must be
// one that fails, because `error()` may not be called on a result that holds a value. The row
// `{"k":5,"k":true}` shows that the last value of a repeated key is the one reported: "found a
// boolean".
TEST(CommandArgs, WordsEveryRefusalOfAPlainArgumentAsBefore) {
  struct Case {
    const char* args;
    // A plain function pointer is enough, as the lambdas capture nothing.
    std::string (*bind)(const CommandArgs&);
    const char* error;
  } cases[] = {
      {R"({})", [](const CommandArgs& a) { return a.text("k").error(); }, "Missing argument 'k' for command c"},
      {R"({"k":5})", [](const CommandArgs& a) { return a.text("k").error(); },
       "Invalid argument 'k' for command c: expected a string, found a number"},
      {R"({"k":[]})", [](const CommandArgs& a) { return a.text_argument("k").error(); },
       "Invalid argument 'k' for command c: expected a string, found an array"},
      {R"({"k":{}})", [](const CommandArgs& a) { return a.optional_text("k").error(); },
       "Invalid argument 'k' for command c: expected a string or null, found an object"},
      {R"({"k":null})", [](const CommandArgs& a) { return a.boolean("k").error(); },
       "Invalid argument 'k' for command c: expected a boolean, found null"},
      {R"({"k":"x"})", [](const CommandArgs& a) { return a.text_list("k").error(); },
       "Invalid argument 'k' for command c: expected an array of strings, found a string"},
      {R"({"k":["a",true]})", [](const CommandArgs& a) { return a.path_list("k").error(); },
       "Invalid argument 'k' for command c: expected a string in the array, found a boolean"},
      {R"({"k":"a\u0000b"})", [](const CommandArgs& a) { return a.path("k").error(); },
       "Invalid argument 'k' for command c: a path may not hold a NUL character"},
      {R"({"k":"a\u0000b"})", [](const CommandArgs& a) { return a.optional_path("k").error(); },
       "Invalid argument 'k' for command c: a path may not hold a NUL character"},
      {R"({"k":5,"k":true})", [](const CommandArgs& a) { return a.text("k").error(); },
       "Invalid argument 'k' for command c: expected a string, found a boolean"},
      {R"({"x":1})", [](const CommandArgs& a) { return a.any("k").error(); }, "Missing argument 'k' for command c"},
  };
  for (const auto& c : cases) {
    // CommandArgs keeps a reference to the arguments, so they need a name that outlives the
    // binding.
    const CallArguments args = arguments(c.args);
    EXPECT_EQ(c.bind(CommandArgs("c", args)), c.error) << c.args;
  }
}

TEST(CommandArgs, ReadsPlainArgumentsAndLeavesLongTextsInPlace) {
  // `t` appears twice, first with an escape and then as "last", and the later one must be
  // answered.
  const CallArguments args =
      arguments(R"({"t":"a\"b","p":"plain","o":null,"b":true,"l":["x","\u00e9"],"a":{"z":1,"a":[null]},"t":"last"})");
  const CommandArgs a("c", args);
  EXPECT_EQ(*a.text("t"), "last");
  // A `null` value and a key that is not there must both give a present result holding an empty
  // optional.
  EXPECT_EQ(a.optional_text("o")->has_value(), false);
  EXPECT_EQ(a.optional_text("none")->has_value(), false);
  EXPECT_EQ(*a.boolean("b"), true);
  EXPECT_EQ(*a.text_list("l"), (std::vector<std::string>{"x", "é"}));
  // The keys stand in another order here, which does not matter: the library's default object is
  // sorted by key.
  EXPECT_EQ(*a.any("a"), parse_value_tree(R"({"a":[null],"z":1})"));
  // No backslash in `p`, so the answer is a view into the text that `args` holds.
  const auto plain = a.text_argument("p");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text(), "plain");
  // The raw string leaves a backslash and an `n` in the call's text, which sends the value down
  // the decoding path; the expected text has a real line break.
  const auto escaped = arguments(R"({"p":"a\nb"})");
  EXPECT_EQ(CommandArgs("c", escaped).text_argument("p")->text(), "a\nb");
}

TEST(CommandArgs, ReadsTheArgumentsOfATreeAsThoseOfItsText) {
  // The numbers test the way through the dumped text: `-0` is an integer in the tree, so it is
  // written as `0` and must still compare equal.
  const auto tree = parse_value_tree(R"({"k":"v","n":[1,2.5,-0]})");
  const CallArguments args = CallArguments::from_tree(tree);
  EXPECT_EQ(*CommandArgs("c", args).text("k"), "v");
  EXPECT_EQ(args.tree(), tree);
  // A tree that is no object gives no arguments, and these turn back into an empty object, not
  // `null`.
  EXPECT_EQ(CallArguments::from_tree(nlohmann::json::array()).tree(), nlohmann::json::object());
}

TEST(ReadCallText, LeavesToTheTreeWhatOnlyATreeParserWords) {
  // Besides the marked rows, these hold a byte that is not UTF-8, a number beyond the range of a
  // double, a lone low surrogate and text after the closing brace.
  const char* refused[] = {
      R"({"name":"c","args":null})",  // the tree's reading answers these
      R"({"name":"c","args":[1]})",
      "\xEF\xBB\xBF{\"name\":\"c\"}",  // a byte order mark
      "{\"name\":\"c\",\"args\":{\"x\":\"\xFF\"}}",
      R"({"name":"c","args":{"x":1e400}})",
      R"({"name":"c","args":{"x":"\udc00"}})",
      R"({"name":"c"} x)",
  };
  // No owner is needed, as the result is only tested for presence and its views are not read
  // afterwards.
  for (const char* text : refused) EXPECT_FALSE(read_call_text(text, nullptr, "args")) << text;
  auto deep = [](std::size_t depth) {
    // The outer object and the argument object are two of the levels, so 512 takes 510 brackets.
    // `depth` must be at least 2, or the unsigned subtraction wraps around.
    return R"({"name":"c","args":{"x":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
  };
  // These two pin the limit from both sides: 512 levels are read, one more is refused.
  EXPECT_TRUE(read_call_text(deep(512), nullptr, "args"));
  EXPECT_FALSE(read_call_text(deep(513), nullptr, "args"));
}

}  // namespace
}  // namespace tarvelo
