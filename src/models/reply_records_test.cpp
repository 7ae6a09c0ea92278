// The records that only answer commands: the overlay server status and the playlist validation
// result, written byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/json_writer.h"
#include "models/validation_result.h"
#include "models/ws_status.h"

namespace tarvelo {
namespace {

// Key names are part of the expected bytes, including the underscore in connected_clients. The
// rows reach both ends of the port range and the largest 64-bit count, 18446744073709551615, which
// must come out digit for digit; going through a double would round it.
TEST(WsStatus, WritesAllThreeKeysAsPlainNumbers) {
  struct Row {
    WsStatus status;
    const char* json;
  };
  const Row rows[] = {
      {{true, 9876, 0}, R"({"ready":true,"port":9876,"connected_clients":0})"},
      {{false, 9876, 0}, R"({"ready":false,"port":9876,"connected_clients":0})"},
      {{true, 9877, 2}, R"({"ready":true,"port":9877,"connected_clients":2})"},
      {{true, 65535, std::numeric_limits<std::uint64_t>::max()},
       R"({"ready":true,"port":65535,"connected_clients":18446744073709551615})"},
      {{true, 0, 10}, R"({"ready":true,"port":0,"connected_clients":10})"},
  };
  for (const auto& row : rows) EXPECT_EQ(ws_status_to_json(row.status), row.json);
  // A status nobody has filled in says not ready, yet already carries port 9876. Those values come
  // from the struct's own defaults.
  EXPECT_EQ(ws_status_to_json(WsStatus{}), R"({"ready":false,"port":9876,"connected_clients":0})");
}

// Empty lists are written as [], so a reader of the reply finds both keys every time. A default
// result counts as valid.
TEST(ValidationResult, WritesBothListsAlways) {
  EXPECT_EQ(validation_result_to_json(ValidationResult{}), R"({"isValid":true,"errors":[],"warnings":[]})");
  // The braces give the flag, the errors and then the warnings; each finding is type, field,
  // message.
  ValidationResult r{false,
                     {{ValidationErrorType::missing_field, "id", "Playlist ID is missing"}},
                     {{ValidationErrorType::warning, "name", "Playlist has no name"}}};
  EXPECT_EQ(
      validation_result_to_json(r),
      R"({"isValid":false,"errors":[{"errorType":"missingField","field":"id","message":"Playlist ID is missing"}],)"
      R"("warnings":[{"errorType":"warning","field":"name","message":"Playlist has no name"}]})");
}

// The invalidValue finding stays ahead of the missingField one because it was added first; nothing
// is sorted or grouped by type. Escaping applies to field as well as message, so the line break
// and the tab come out as \n and \t.
TEST(ValidationResult, WritesFindingsInListOrderWithEscapes) {
  ValidationResult r{false,
                     {{ValidationErrorType::invalid_value, "tracks[0].order", "a \"quoted\" \\ value"},
                      {ValidationErrorType::missing_field, "line\nbreak", "tab\there"}},
                     {}};
  EXPECT_EQ(validation_result_to_json(r),
            R"({"isValid":false,"errors":[)"
            R"({"errorType":"invalidValue","field":"tracks[0].order","message":"a \"quoted\" \\ value"},)"
            R"({"errorType":"missingField","field":"line\nbreak","message":"tab\there"}],"warnings":[]})");
}

// The writer writes what it is given: keeping the flag and the lists consistent is the
// validation's job.
TEST(ValidationResult, WritesTheFlagAsGiven) {
  ValidationResult r{true, {{ValidationErrorType::invalid_json, "", ""}}, {}};
  EXPECT_EQ(validation_result_to_json(r),
            R"({"isValid":true,"errors":[{"errorType":"invalidJson","field":"","message":""}],"warnings":[]})");
}

TEST(ValidationResult, EveryKindIsWrittenByName) {
  struct Row {
    ValidationErrorType type;
    const char* name;
  };
  // This list is kept by hand: a new enumerator needs its own row to be covered.
  const Row rows[] = {
      {ValidationErrorType::invalid_json, "invalidJson"},
      {ValidationErrorType::invalid_structure, "invalidStructure"},
      {ValidationErrorType::missing_field, "missingField"},
      {ValidationErrorType::invalid_value, "invalidValue"},
      {ValidationErrorType::warning, "warning"},
  };
  for (const auto& row : rows) {
    std::string out;
    CompactWriter w(out);
    write_validation_error_type(w, row.type);
    // The quotes belong to the output, as the type is written as a complete JSON string.
    EXPECT_EQ(out, std::string("\"") + row.name + "\"");
  }
}

// The validated-load answer writes the result inside an object of its own.
TEST(ValidationResult, WritesIntoAnEnclosingObject) {
  // The result is written through a writer already inside an object: key first, then exactly one
  // value, with the writer placing the commas. The nested braces must close before end_object ends
  // the outer object.
  std::string out;
  CompactWriter w(out);
  w.begin_object();
  w.key("playlist");
  w.null();
  w.key("validation");
  write_validation_result(w, ValidationResult{});
  w.end_object();
  EXPECT_EQ(out, R"({"playlist":null,"validation":{"isValid":true,"errors":[],"warnings":[]}})");
}

}  // namespace
}  // namespace tarvelo
