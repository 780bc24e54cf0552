/*
 * Compiles an error matcher's pattern once and keeps it in the record, and stores the ready-made
 * text and HTML templates of an override for later lookup.
 */
#include "gateway/apidef/error_overrides.h"

#include <utility>

#include "base/gofmt.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(ErrorMatcher)
NORQ_RECORD_INSTANCE(ErrorResponse)
NORQ_RECORD_INSTANCE(ErrorOverride)

base::Error ErrorMatcher::Compile() {
  if (MessagePattern.empty() || CompiledPattern) return base::Error();
  // Compiling into a local leaves CompiledPattern null on failure, so a later call tries again. %w
  // keeps the cause reachable through Unwrap.
  regexp::Regexp re;
  if (base::Error err = regexp::Compile(MessagePattern, &re)) {
    return base::Errorf("invalid regex pattern %q: %w", MessagePattern, err);
  }
  CompiledPattern = reflect::Ptr<regexp::Regexp>::Make(std::move(re));
  return base::Error();
}

void ErrorOverride::SetCompiledTemplates(reflect::Dynamic text_tmpl, reflect::Dynamic html_tmpl) {
  textTemplate = std::move(text_tmpl);
  htmlTemplate = std::move(html_tmpl);
}

const reflect::Dynamic& ErrorOverride::GetCompiledTemplate(bool is_xml) const {
  return is_xml ? textTemplate : htmlTemplate;
}

bool ErrorOverride::HasCompiledTemplate() const { return !textTemplate.IsNil(); }

}  // namespace norq::gateway::apidef
