/*
 * Checks what parse_command_call accepts and the exact words of its refusals, as those words are
 * what the call is rejected with. Each test feeds whole message texts and looks at the name, the
 * arguments' tree or the error.
 */
#include "shell/call_message.h"

#include <gtest/gtest.h>

namespace tarvelo::shell {
namespace {

TEST(ParseCommandCall, AcceptsANameWithObjectArguments) {
  struct Case {
    const char* text;
    const char* name;
    const char* args;
  } cases[] = {
      {R"({"name":"load_config","args":{}})", "load_config", "{}"},
      {R"({"name":"log_info","args":{"category":"APP","details":null}})", "log_info",
       R"({"category":"APP","details":null})"},
      {R"({"name":"get_ws_status"})", "get_ws_status", "{}"},  // no arguments at all
      {R"({"name":"get_ws_status","args":null})", "get_ws_status", "{}"},
      {R"({"name":"","args":{}})", "", "{}"},  // refused later as not found
      {R"({"name":"x","args":{},"extra":1})", "x", "{}"},
  };
  for (const auto& c : cases) {
    // A single argument picks the overload that owns its text, so the arguments can still be read
    // after the temporary string is gone.
    auto call = parse_command_call(c.text);
    ASSERT_TRUE(call) << c.text << ": " << call.error();
    EXPECT_EQ(call->name, c.name);
    // Compared as trees, so spacing and the order of keys do not matter.
    EXPECT_EQ(call->args.tree(), nlohmann::json::parse(c.args)) << c.text;
  }
}

// A string that holds "{}" is still a string: arguments are not unpacked a second time.
TEST(ParseCommandCall, RefusesMalformedCallsWithAText) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "Malformed command call"},
      {"{", "Malformed command call"},
      {"[]", "Malformed command call"},
      {R"("load_config")", "Malformed command call"},
      {R"({"args":{}})", "Malformed command call: no command name"},
      {R"({"name":7,"args":{}})", "Malformed command call: no command name"},
      {R"({"name":"save_config","args":[1]})", "Arguments of command save_config must be a JSON object"},
      {R"({"name":"save_config","args":"{}"})", "Arguments of command save_config must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto call = parse_command_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error(), c.error) << c.text;
  }
}

// A tree this deep would overflow the stack when the call's arguments are copied for their
// task; it is refused before it is built, whatever the command's name.
TEST(ParseCommandCall, RefusesCallsNestedTooDeep) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // A known and an unknown name must get the same refusal, since the depth is judged before any
  // command is looked up.
  for (const char* name : {"load_config", "no_such_command"}) {
    auto call = parse_command_call(std::string(R"({"name":")") + name + R"(","args":{"a":)" + deep + "}}");
    ASSERT_FALSE(call) << name;
    EXPECT_EQ(call.error(), "Malformed command call: nested deeper than 512 levels");
  }
  // These 500 arrays lie inside the arguments object and the message object, 502 levels in all,
  // just under the limit of 512.
  const std::string within = std::string(500, '[') + std::string(500, ']');
  auto call = parse_command_call(R"({"name":"broadcast_overlay_config","args":{"payload":)" + within + "}}");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "broadcast_overlay_config");
}

}  // namespace
}  // namespace tarvelo::shell
