// Info, Contact and License: the metadata of an OpenAPI document.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

// The fields live in a base without codec methods; Contact adds those and Validate. A field added
// here also needs an entry in the NORQ_RECORD list in info.cpp to get a JSON key.
struct ContactBis {
  // The type is qualified because the member has the same name and would otherwise hide it.
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Name;
  std::string URL;
  std::string Email;
};
struct Contact : ContactBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Contact, "openapi3");

struct LicenseBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  // Validation refuses an empty name, though encoding still writes it.
  std::string Name;  // always written
  std::string URL;
  std::string Identifier;
};
struct License : LicenseBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(License, "openapi3");

struct InfoBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Title;  // always written
  std::string Summary;
  std::string Description;
  std::string TermsOfService;
  // Null when there is no contact; Info::Validate then skips it, and does the same for a null
  // License.
  reflect::Ptr<openapi3::Contact> Contact;
  reflect::Ptr<openapi3::License> License;
  std::string Version;  // always written
};
struct Info : InfoBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Info, "openapi3");

}  // namespace norq::openapi3
