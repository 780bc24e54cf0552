// The callback registry: one processor per kind of operation ("create",
// "query", "update", "delete", "row", "raw"), each an ordered chain of named
// steps compiled from registration records with optional before/after
// constraints and match conditions, and Execute, which prepares a
// statement, runs the chain on a handle, traces it and resets it.
//
// A registration whose ordering conflicts fails: the processor keeps the
// error, Open reports it, and Execute records it on every run, so a handle
// never runs an empty chain and reports success.
//
// Thread-safety: registration happens while a handle is being opened,
// before it is shared; Execute only reads the processor and may run on any
// number of threads at once, each on its own instance.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "velmar/db.h"

namespace norq::velmar {

class processor;

// One step of a chain: it reads and writes the instance's statement and
// reports failures through AddError.
using Handler = std::function<void(DB&)>;
using MatchFunc = std::function<bool(DB&)>;

// A registration record, and the builder of one.
class callback : public std::enable_shared_from_this<callback> {
 public:
  std::string name;
  std::string before;
  std::string after;
  bool remove = false;
  bool replace = false;
  MatchFunc match;
  Handler handler;
  velmar::processor* processor = nullptr;

  callback& Before(std::string name);
  callback& After(std::string name);
  base::Error Register(std::string name, Handler fn);
  base::Error Remove(std::string name);
  base::Error Replace(std::string name, Handler fn);
};

class processor {
 public:
  // The root handle made by Open; match conditions are evaluated on it.
  DB* db = nullptr;
  // The default clause-building order for statements of this kind.
  std::vector<std::string> Clauses;
  std::vector<Handler> fns;
  std::vector<std::shared_ptr<callback>> callbacks;
  // The error of the last compilation (an ordering conflict), or none.
  base::Error err;

  // Runs the chain on db and returns the handle the scopes left.
  DBPtr Execute(DBPtr db);
  // The handler of the latest record of that name that is not a removal.
  const Handler* Get(const std::string& name) const;
  callback& Before(std::string name);
  callback& After(std::string name);
  callback& Match(MatchFunc fc);
  base::Error Register(std::string name, Handler fn);
  base::Error Remove(std::string name);
  base::Error Replace(std::string name, Handler fn);

  base::Error compile();

 private:
  callback& pending();
  // Records begun with Before, After or Match, kept alive for the caller's
  // chained calls.
  std::vector<std::shared_ptr<callback>> pending_;
};

class callbacks {
 public:
  explicit callbacks(DB* db);
  processor& Create() { return processors.at("create"); }
  processor& Query() { return processors.at("query"); }
  processor& Update() { return processors.at("update"); }
  processor& Delete() { return processors.at("delete"); }
  processor& Row() { return processors.at("row"); }
  processor& Raw() { return processors.at("raw"); }

  std::map<std::string, processor> processors;
  // The first compilation error of any processor, which Open reports.
  base::Error Err() const;
};

// Runs the statement's pending scopes, pass after pass, and returns the
// handle the last one gave.
DBPtr applyScopes(DBPtr db);

// Orders the records (see callbacks.cpp); on a conflict, no handlers and
// the error.
base::Error sortCallbacks(const std::vector<std::shared_ptr<callback>>& cs,
                          std::vector<Handler>* out);
// The last position of s in list, or -1.
int getRIndex(const std::vector<std::string>& list, const std::string& s);

}  // namespace norq::velmar
