#pragma once
// The outcome of checking a playlist, as answered to the front-end:
//   {"isValid":false,"errors":[{"errorType":"missingField","field":"id","message":"..."}],"warnings":[]}
// The writer writes what it is given; keeping `isValid` equal to "no errors" and every warning of
// the kind `warning` is the validation's job.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.h"

namespace tarvelo {

enum class ValidationErrorType : std::uint8_t {
  invalid_json,
  invalid_structure,
  missing_field,
  invalid_value,
  warning
};

struct ValidationError {
  ValidationErrorType errorType = ValidationErrorType::invalid_value;
  std::string field;
  std::string message;

  bool operator==(const ValidationError&) const = default;
};

struct ValidationResult {
  bool isValid = true;
  std::vector<ValidationError> errors;
  std::vector<ValidationError> warnings;

  bool operator==(const ValidationResult&) const = default;
};

// "invalidJson", "invalidStructure", "missingField", "invalidValue", "warning".
std::string_view validation_error_type_name(ValidationErrorType type);

void write_validation_error_type(CompactWriter& writer, ValidationErrorType type);
void write_validation_error(CompactWriter& writer, const ValidationError& error);
void write_validation_result(CompactWriter& writer, const ValidationResult& result);
std::string validation_result_to_json(const ValidationResult& result);

}  // namespace tarvelo
