// HeldOASDocument: a loaded OpenAPI document as the data layer keeps it,
// its JSON as the document model writes it and its gateway extension
// typed.
//
// A snapshot keeps the documents of every API of an organisation for as
// long as it lives, and the parse cache keeps them for minutes. Gateways
// only ever receive a document's JSON, and the data layer only ever reads
// or changes its gateway extension, so the document model (many times the
// size of its text) is given up once it has been written out, and the
// text is kept compressed: it is read once per snapshot at most, when the
// answers with documents are first built. The extension is found in the
// text by its place and written anew when it changes, so that a changed
// copy shares the rest of the text.
//
// Thread-safety: immutable once made; any number of threads may read one
// at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace norq::gateway::apidef::oas {
struct OAS;
struct XVorlAPIGateway;
}  // namespace norq::gateway::apidef::oas

namespace norq::models {

class HeldOASDocument {
 public:
  // Types doc's gateway extension (a block that does not decode is kept
  // as stored and logged with the API and the block) and writes doc out.
  // A writer's error is kept and returned by every MarshalJSON.
  static std::shared_ptr<const HeldOASDocument> Hold(gateway::apidef::oas::OAS doc);

  // The typed gateway extension, or null when the document has none (or
  // holds it as a value of another kind).
  const gateway::apidef::oas::XVorlAPIGateway* VorlExtension() const { return ext_.get(); }

  // A document that differs from this one only in its gateway extension,
  // which must not be null; it shares this document's text.
  std::shared_ptr<const HeldOASDocument> WithVorlExtension(
      std::shared_ptr<const gateway::apidef::oas::XVorlAPIGateway> ext) const;

  // The document's JSON as the model's writer wrote it, the extension as
  // it is now.
  base::Error MarshalJSON(std::string* out) const;

 private:
  HeldOASDocument() = default;

  // The text, zlib-compressed, and its length.
  std::shared_ptr<const std::string> text_;
  size_t size_ = 0;
  base::Error err_;
  std::shared_ptr<const gateway::apidef::oas::XVorlAPIGateway> ext_;
  // Where the extension's value sits in text_, and, once it changed, its
  // new JSON, written in that place.
  size_t extBegin_ = 0;
  size_t extEnd_ = 0;
  bool extChanged_ = false;
  std::string extText_;
};

}  // namespace norq::models
