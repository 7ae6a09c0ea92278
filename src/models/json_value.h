#pragma once
// The value tree: a JSON value that the command layer has already parsed from a command's
// arguments (nlohmann::json with std::map objects: each key once, keys in ascending byte order).
// Record readers over it are in json_record.h; their errors carry no position.

#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo {

// How a value of the tree is named in "invalid type" and "invalid value" messages.
std::string describe_value(const nlohmann::json& value);

}  // namespace tarvelo
