#include "adminhttp/serve_mux.h"

namespace norq::adminhttp {

void ServeMux::Handle(const std::string& pattern, httphandler::Handler handler) {
  patterns_[pattern] = std::move(handler);
}

httphandler::Response ServeMux::Serve(const httphandler::Request& req) const {
  const httphandler::Handler* best = nullptr;
  size_t best_len = 0;
  for (const auto& [pattern, handler] : patterns_) {
    const bool match = pattern.back() == '/' ? req.path.compare(0, pattern.size(), pattern) == 0
                                             : req.path == pattern;
    if (match && pattern.size() >= best_len) {
      best = &handler;
      best_len = pattern.size();
    }
  }
  if (best) return (*best)(req);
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
