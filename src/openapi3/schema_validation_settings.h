// The settings of one value validation (Schema::VisitJSON) and the options
// that change them.
//
// Thread-safety: a settings record belongs to one validation call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "openapi3/validation_options.h"

namespace norq::openapi3 {

class SchemaError;
struct Schema;

struct schemaValidationSettings {
  bool failfast = false;
  bool multiError = false;
  bool asreq = false;
  bool asrep = false;
  bool formatValidationEnabled = false;
  bool patternValidationDisabled = false;
  bool readOnlyValidationDisabled = false;
  bool writeOnlyValidationDisabled = false;
  bool useJSONSchema2020 = false;
  RegexCompilerFunc regexCompiler;
  bool onceSettingDefaults = false;
  std::function<void()> defaultsSet;
  std::function<std::string(const SchemaError&)> customizeMessageError;

  // The schemas on the way to the current value; those from
  // sameValueStart on were met without descending into the value (through
  // not, oneOf, anyOf and allOf), and a schema met again there would
  // recurse without end.
  std::vector<const Schema*> schemaPath;
  size_t sameValueStart = 0;
};

using SchemaValidationOption = std::function<void(schemaValidationSettings&)>;
using SchemaValidationOptionList = std::vector<SchemaValidationOption>;

SchemaValidationOption FailFast();
SchemaValidationOption MultiErrors();
SchemaValidationOption VisitAsRequest();
SchemaValidationOption VisitAsResponse();
SchemaValidationOption EnableJSONSchema2020();

}  // namespace norq::openapi3
