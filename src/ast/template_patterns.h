// The two patterns of the planner's templates, compiled when the library
// starts and never changed: templateRegex finds a placeholder, double braces
// around the shortest run of any characters ("{{ .a }}"), and
// selectorRegex a selector placeholder, capturing the path after the dot
// without the white space around it ("a.b" of "{{ .a.b }}"). Nothing in
// the library uses them; they serve callers that fill templates.
//
// Thread-safety: read-only after start-up; RE2 matching is safe from any
// thread.
#pragma once

namespace re2 {
class RE2;
}  // namespace re2

namespace norq::ast::plan {

// "{{.*?}}".
extern const re2::RE2 templateRegex;
// "{{\s*\.(.*?)\s*}}".
extern const re2::RE2 selectorRegex;

}  // namespace norq::ast::plan
