// Small models of the ORM's and its default chains' tests, the hook log
// they write, and handles over the test servers through the dialects (or
// over no server, in dry-run mode).
//
// Thread-safety: the hook log is per thread; everything else is set up
// once by the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "reflect/describe.h"
#include "velmar/db.h"

namespace norq::velmar::steps::testing {

// What the hooks of Hooked ran, in order, as "Hook:Name".
std::vector<std::string>& HookLog();

// Every hook; a hook whose name is in Fail returns an error naming it.
struct Hooked {
  int64_t ID = 0;
  std::string Name;
  std::string Fail;
  std::string TableName() const { return "ormsteps_hooked"; }
  base::Error BeforeSave(DB& tx);
  base::Error BeforeCreate(DB& tx);
  base::Error AfterCreate(DB& tx);
  base::Error AfterSave(DB& tx);
  base::Error BeforeUpdate(DB& tx);
  base::Error AfterUpdate(DB& tx);
  base::Error BeforeDelete(DB& tx);
  base::Error AfterDelete(DB& tx);
  base::Error AfterFind(DB& tx);
};
NORQ_RECORD(Hooked, "steps", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (Name, ""),
            (Fail, ""));

// An auto-increment key, a program default, automatic times.
struct Account {
  int64_t ID = 0;
  std::string Name;
  int64_t Age = 0;
  int64_t Score = 0;
  base::Time CreatedAt;
  int64_t UpdatedAt = 0;
  std::string TableName() const { return "ormsteps_accounts"; }
};
NORQ_RECORD(Account, "steps", (ID, ""), (Name, ""), (Age, ""), (Score, R"(velmar:"default:7")"),
            (CreatedAt, ""), (UpdatedAt, R"(velmar:"autoUpdateTime:milli")"));

// A narrower view of the same table.
struct AccountName {
  int64_t ID = 0;
  std::string Name;
  std::string TableName() const { return "ormsteps_accounts"; }
};
NORQ_RECORD(AccountName, "steps", (ID, ""), (Name, ""));

// A two-column key.
struct Pair {
  int64_t A = 0;
  int64_t B = 0;
  std::string V;
  std::string TableName() const { return "ormsteps_pairs"; }
};
NORQ_RECORD(Pair, "steps", (A, R"(velmar:"primaryKey;autoIncrement:false")"),
            (B, R"(velmar:"primaryKey;autoIncrement:false")"), (V, ""));

// has-many Pets, many-to-many Langs, belongs-to Tag.
struct Pet {
  int64_t ID = 0;
  int64_t OwnerID = 0;
  std::string Name;
  std::string TableName() const { return "ormsteps_pets"; }
};
NORQ_RECORD(Pet, "steps", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (OwnerID, ""),
            (Name, ""));

struct Lang {
  int64_t ID = 0;
  std::string Code;
  std::string TableName() const { return "ormsteps_langs"; }
};
NORQ_RECORD(Lang, "steps", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (Code, ""));

struct OwnerLang {
  int64_t OwnerID = 0;
  int64_t LangID = 0;
};
NORQ_RECORD(OwnerLang, "steps", (OwnerID, ""), (LangID, ""));

struct Tag {
  int64_t ID = 0;
  std::string Label;
  std::string TableName() const { return "ormsteps_tags"; }
};
NORQ_RECORD(Tag, "steps", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (Label, ""));

struct Owner {
  int64_t ID = 0;
  std::string Name;
  int64_t TagID = 0;
  reflect::Ptr<steps::testing::Tag> Tag;
  reflect::Slice<Pet> Pets;
  reflect::Slice<reflect::Ptr<Lang>> Langs;
  std::string TableName() const { return "ormsteps_owners"; }
};
NORQ_RECORD(Owner, "steps", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (Name, ""),
            (TagID, ""), (Tag, ""), (Pets, R"(velmar:"foreignKey:OwnerID")"),
            (Langs, R"(velmar:"many2many:ormsteps_owner_langs")"));

// Registers the models above; idempotent.
void RegisterModels();

// The instant every test handle's clock answers.
base::Time Clock();

// A dry-run handle of the dialect ("postgres" or "mysql") over no server,
// opened without default transactions.
DBPtr DryRunDB(const std::string& dialect);
// A handle over the test server of the dialect, or null when its
// environment is not set.
DBPtr ServerDB(const std::string& dialect);
// Why ServerDB is null, for GTEST_SKIP; fails instead when services are
// required.
bool ServicesRequired();

// A value that refers to *p, so the steps write into the caller's record.
template <class T>
reflect::Dynamic RefOf(const std::shared_ptr<T>& p) {
  return reflect::Dynamic(reflect::TypeOf<T>(), p);
}

}  // namespace norq::velmar::steps::testing
