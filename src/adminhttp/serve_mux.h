// ServeMux: the administrative server's path multiplexer, matching as Go's
// http.ServeMux does: a pattern ending in "/" names its whole subtree (the
// longest pattern wins), any other pattern names one path; the root of a
// subtree asked without its slash is redirected to it, and a path no
// pattern matches gets the plain 404 answer. Every method is accepted.
//
// A route registered with HandleInline promises never to block: the server
// answers it on its network threads, so it answers even while every
// handler thread waits on something slow.
//
// Thread-safety: Handle runs during set-up only; Serve may then be called
// from any number of threads at once.
#pragma once

#include <map>
#include <string>

#include "httphandler/handler.h"

namespace norq::adminhttp {

inline constexpr char kNotFoundBody[] = "404 page not found";

class ServeMux {
 public:
  void Handle(const std::string& pattern, httphandler::Handler handler);
  void HandleInline(const std::string& pattern, httphandler::Handler handler);
  httphandler::Response Serve(const httphandler::Request& req) const;
  // Whether the route that serves req was registered with HandleInline.
  bool Inline(const httphandler::Request& req) const;

 private:
  struct Route {
    httphandler::Handler handler;
    bool inline_ = false;
  };
  const Route* Match(const std::string& path) const;

  std::map<std::string, Route> patterns_;
};

}  // namespace norq::adminhttp
