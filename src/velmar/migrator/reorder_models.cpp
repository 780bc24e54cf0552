/*
 * Turns a mixed list of table names and models into the list a migration walks: plain names first,
 * then the models without repeats. Parsing a model records the tables its foreign keys point at
 * and visits its join tables; a second pass then places the collected names. With autoAdd,
 * referenced tables go ahead of the table that needs them, and missing ones are added; without it,
 * models keep the order they were given in. Both passes share the containers of one Reorder, which
 * fill up as it works, so an instance serves a single Run.
 */
#include <map>
#include <set>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/migrator/migrator.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// A fresh value of the schema's model type, so that a table known only through a relationship can
// be parsed like a model the caller passed.
reflect::Dynamic ZeroOf(const schema::Schema& s) {
  return reflect::Dynamic(*s.ModelType, s.ModelType->New());
}

// One call of ReorderModels: the models parsed so far and where they go.
class Reorder {
 public:
  Reorder(Migrator& m, bool autoAdd) : m_(m), autoAdd_(autoAdd) {}

  clause::List Run(const clause::List& values) {
    clause::List result;
    for (const clause::Value& v : values) {
      if (v.As<std::string>()) {
        result.push_back(v);
      } else {
        parseDependence(v, true);
      }
    }
    // Walks a copy, because placing a name can parse further models, which append to modelNames_
    // and would invalidate the loop's iterators.
    std::vector<std::string> walk = modelNames_;
    for (const std::string& name : walk) insertIntoOrderedList(name);
    for (const std::string& name : ordered_) result.push_back(valuesMap_[name].Statement->Dest);
    return result;
  }

 private:
  void parseDependence(const clause::Value& value, bool addToList) {
    Dependency dep;
    dep.Statement = std::make_shared<velmar::Statement>();
    dep.Statement->DB = m_.Config.DB.get();
    dep.Statement->Dest = value;
    const reflect::Dynamic* d = value.AsDynamic();
    if (base::Error err = dep.Statement->Parse(d ? d->Type() : nullptr)) {
      const auto& logger = m_.Config.DB->Config->Logger;
      if (logger) {
        std::string shown = d ? base::Sprintf("%#v", *d) : std::string("<nil>");
        logger->Error(base::Background(),
                      base::Sprintf("failed to parse value %s, got error %v", shown, err));
      }
    }
    const schema::Schema* s = dep.Statement->Schema.get();
    if (s == nullptr) {
      // Kept in place, so that the operation that follows reports the
      // parse error for it.
      std::string key = "\x01unparsed:" + std::to_string(unparsed_++);
      valuesMap_[key] = std::move(dep);
      if (addToList) modelNames_.push_back(key);
      return;
    }
    if (!parsed_.insert(s).second) return;

    std::set<const schema::Schema*> hasTargets;
    std::vector<std::pair<const schema::Relationship*, clause::Value>> followUps;
    for (const auto& [name, rel] : s->Relationships.Relations) {
      std::optional<schema::Constraint> c = schema::ParseConstraint(*rel);
      // Counts only keys held by this table; a self-reference is left out, since a table cannot
      // precede itself.
      if (c && c->Schema == s && c->ReferenceSchema != s && c->ReferenceSchema != nullptr) {
        dep.Depends.push_back(c->ReferenceSchema);
      }
      if (rel->Type == schema::HasOne || rel->Type == schema::HasMany) {
        hasTargets.insert(rel->FieldSchema);
      }
      if (rel->JoinTable != nullptr) followUps.emplace_back(rel.get(), ZeroOf(*rel->JoinTable));
    }
    valuesMap_[s->Table] = std::move(dep);
    if (addToList) modelNames_.push_back(s->Table);

    // Runs after this model is registered, last relationship first. With autoAdd off the values
    // are still parsed, but their names stay out of modelNames_ and so out of the result.
    for (auto it = followUps.rbegin(); it != followUps.rend(); ++it) {
      if (it->first->FieldSchema != nullptr && hasTargets.count(it->first->FieldSchema)) {
        parseDependence(ZeroOf(*it->first->FieldSchema), autoAdd_);
      }
      parseDependence(it->second, autoAdd_);
    }
  }

  void insertIntoOrderedList(const std::string& name) {
    // Marking the name before its dependencies are visited ends cycles: if A and B reference each
    // other, starting at A gives B, then A.
    if (!placed_.insert(name).second) return;
    if (autoAdd_) {
      std::vector<const schema::Schema*> depends = valuesMap_[name].Depends;
      for (const schema::Schema* d : depends) {
        if (!valuesMap_.count(d->Table)) parseDependence(ZeroOf(*d), true);
        insertIntoOrderedList(d->Table);
      }
    }
    ordered_.push_back(name);
  }

  Migrator& m_;
  bool autoAdd_;
  std::set<const schema::Schema*> parsed_;
  std::map<std::string, Dependency> valuesMap_;
  std::vector<std::string> modelNames_;
  std::vector<std::string> ordered_;
  std::set<std::string> placed_;
  int unparsed_ = 0;
};

}  // namespace

clause::List Migrator::ReorderModels(const clause::List& values, bool autoAdd) {
  return Reorder(*this, autoAdd).Run(values);
}

}  // namespace norq::velmar::migrator
