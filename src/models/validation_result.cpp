/*
 * Writes the outcome of a playlist check as compact JSON. The result object holds two lists of
 * findings, errors and warnings, which share one object form, and a finding's type goes out as a
 * name from the table. Nothing is filtered, sorted or checked on the way.
 */
#include "models/validation_result.h"

#include <cstddef>
#include <iterator>

#include "json/json_writer.h"

namespace tarvelo {
namespace {

// Indexed by the value of ValidationErrorType, so the names must keep the order of the
// enumerators.
constexpr std::string_view kTypeNames[] = {"invalidJson", "invalidStructure", "missingField", "invalidValue",
                                           "warning"};

void write_findings(CompactWriter& writer, const std::vector<ValidationError>& findings) {
  writer.begin_array();
  for (const auto& finding : findings) write_validation_error(writer, finding);
  writer.end_array();
}

}  // namespace

// A value past the table gives an empty name, which is then written as an empty string.
std::string_view validation_error_type_name(ValidationErrorType type) {
  auto index = static_cast<std::size_t>(type);
  return index < std::size(kTypeNames) ? kTypeNames[index] : std::string_view{};
}

void write_validation_error_type(CompactWriter& writer, ValidationErrorType type) {
  writer.string(validation_error_type_name(type));
}

void write_validation_error(CompactWriter& writer, const ValidationError& error) {
  writer.begin_object();
  writer.key("errorType");
  write_validation_error_type(writer, error.errorType);
  writer.key("field");
  writer.string(error.field);
  writer.key("message");
  writer.string(error.message);
  writer.end_object();
}

void write_validation_result(CompactWriter& writer, const ValidationResult& result) {
  writer.begin_object();
  writer.key("isValid");
  writer.boolean(result.isValid);
  writer.key("errors");
  write_findings(writer, result.errors);
  writer.key("warnings");
  write_findings(writer, result.warnings);
  writer.end_object();
}

std::string validation_result_to_json(const ValidationResult& result) {
  std::string out;
  CompactWriter writer(out);
  write_validation_result(writer, result);
  return out;
}

}  // namespace tarvelo
