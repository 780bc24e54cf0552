/*
 * Routes live in one map from pattern to handler. Serve and Inline both pick through Match, which
 * scans every pattern and keeps the longest that fits, so the flag Inline reports belongs to the
 * very route Serve would run. Registering a pattern again replaces its earlier route and flag.
 */
#include "adminhttp/serve_mux.h"

namespace norq::adminhttp {

void ServeMux::Handle(const std::string& pattern, httphandler::Handler handler) {
  patterns_[pattern] = Route{std::move(handler), false};
}

void ServeMux::HandleInline(const std::string& pattern, httphandler::Handler handler) {
  patterns_[pattern] = Route{std::move(handler), true};
}

const ServeMux::Route* ServeMux::Match(const std::string& path) const {
  const Route* best = nullptr;
  size_t best_len = 0;
  for (const auto& [pattern, route] : patterns_) {
    const bool match =
        pattern.back() == '/' ? path.compare(0, pattern.size(), pattern) == 0 : path == pattern;
    if (match && pattern.size() >= best_len) {
      best = &route;
      best_len = pattern.size();
    }
  }
  return best;
}

bool ServeMux::Inline(const httphandler::Request& req) const {
  const Route* route = Match(req.path);
  return route && route->inline_;
}

httphandler::Response ServeMux::Serve(const httphandler::Request& req) const {
  if (const Route* route = Match(req.path)) return route->handler(req);
  // Reached only when no pattern fits: "/debug/pprof" is shorter than "/debug/pprof/", so the
  // prefix test fails and the redirect applies.
  if (patterns_.count(req.path + "/")) {
    httphandler::Response r;
    r.status = 301;
    r.headers.emplace_back("Location", req.path + "/");
    r.content_type = "text/html; charset=utf-8";
    r.body = "<a href=\"" + req.path + "/\">Moved Permanently</a>.\n\n";
    return r;
  }
  return httphandler::Error(kNotFoundBody, 404);
}

}  // namespace norq::adminhttp
