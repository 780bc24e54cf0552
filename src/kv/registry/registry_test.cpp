/*
 * Tests the registry and NewFromConfig from outside, through configuration texts, returned errors
 * and the stores that come back. Fake remote providers stand in for real services: they echo the
 * settings they were built from and count their closes, and their factory keeps a record of what
 * it made. From this the tests can tell which settings a store received after references were
 * resolved, and whether a failed or interrupted start closed what it had built. Most cases go
 * through Build; the life-cycle ones drive a Registry directly.
 */
#include "kv/registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kv/errors.h"
#include "kv/providers/cloud_factories.h"
#include "kv/providers/env_provider.h"
#include "kv/providers/inline_provider.h"
#include "kv/registry/new_from_config.h"
#include "kv/resolver/resolver.h"
#include "kv/store/secret_store.h"

namespace norq::kv::registry {
namespace {

struct LogLine {
  std::string level, msg;
  LogFields fields;
};

// Locked because InitStores may log from several build tasks at once.
class CapturingLogger final : public Logger {
 public:
  void Debug(const std::string& m, const LogFields& f) override { Add("debug", m, f); }
  void Error(const std::string& m, const LogFields& f) override { Add("error", m, f); }
  void Warn(const std::string& m, const LogFields& f) override { Add("warn", m, f); }
  std::vector<LogLine> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    // A copy, so a test can inspect the lines without holding the lock.
    return lines_;
  }

 private:
  void Add(const char* level, const std::string& m, const LogFields& f) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back({level, m, f});
  }
  std::mutex mu_;
  std::vector<LogLine> lines_;
};

// A remote-looking provider with a configurable time-out, counting closes.
class FakeRemote final : public Provider, public Timeouter, public Closer {
 public:
  FakeRemote(std::string settings, base::Duration timeout, base::Error close_err)
      : settings(std::move(settings)), timeout_(timeout), close_err_(std::move(close_err)) {}
  // Whatever the key, the answer is the settings text, which shows a test exactly what the factory
  // was given. The class is no Standaloner, so the registry wraps it.
  base::Error Get(const base::Context&, const std::string&, std::string* out) override {
    *out = settings;
    return base::Error();
  }
  // BuildSingleStore reads this and passes it on to the wrapping SecretStore.
  base::Duration Timeout() const override { return timeout_; }
  base::Error Close(const base::Context&) override {
    // Atomic, since stores are closed from separate tasks.
    ++closes;
    return close_err_;
  }
  std::string settings;
  std::atomic<int> closes{0};

 private:
  base::Duration timeout_;
  base::Error close_err_;
};

// A factory of FakeRemote providers that keeps what it made.
struct FakeFactory {
  base::Duration timeout;
  base::Error close_err;
  // Get captures a copy of the whole struct. Holding the list and its mutex by shared pointer
  // makes that copy and the test's own object see the same record.
  std::shared_ptr<std::vector<std::shared_ptr<FakeRemote>>> made =
      std::make_shared<std::vector<std::shared_ptr<FakeRemote>>>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();

  ProviderFactory Get() const {
    return [*this](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
      // A configuration makes this factory refuse by having "fail" anywhere in its settings.
      if (raw.find("fail") != std::string_view::npos) return base::New("refused");
      auto p = std::make_shared<FakeRemote>(std::string(raw), timeout, close_err);
      // Builds run at the same time, so the shared list needs the lock.
      std::lock_guard<std::mutex> lock(*mu);
      made->push_back(p);
      *out = p;
      return base::Error();
    };
  }
};

base::Error Build(const std::string& doc, std::shared_ptr<Registry>* out,
                  std::initializer_list<InitOption> options = {}) {
  return NewFromConfig(base::Background(), doc, out, options);
}

TEST(NewFromConfig, NoStores) {
  // The list runs from no text at all to a document without the "kv" member. Each must give a
  // usable registry, not an error.
  for (const char* doc : {"", "{}", R"({"kv":{}})", R"({"kv":{"stores":{}}})", R"({"other":1})"}) {
    std::shared_ptr<Registry> r;
    ASSERT_FALSE(Build(doc, &r)) << doc;
    std::shared_ptr<Provider> p;
    // "env" has a default factory, yet that alone does not make a store of that name.
    EXPECT_TRUE(base::Is(r->GetStore("env", &p), ErrStoreNotFound)) << doc;
  }
  std::shared_ptr<Registry> r;
  base::Error err = Build("[1]", &r);
  // rfind with position 0 compares at the start only, so this checks the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(err.Message().rfind("kv: parse config: ", 0), 0u) << err.Message();
  EXPECT_EQ(Build(R"({"kv":{"stores":[]}})", &r).Message().rfind("kv: parse config: ", 0), 0u);
}

TEST(NewFromConfig, LocalStoresAreBareRemoteOnesWrapped) {
  // The three fakes differ in time-out alone: thirty seconds, zero and minus three seconds.
  FakeFactory fake{base::kSecond * 30, base::Error()};
  FakeFactory zero{base::Duration(), base::Error()};
  FakeFactory negative{base::kSecond * -3, base::Error()};
  std::shared_ptr<Registry> r;
  ASSERT_FALSE(Build(
      R"({"kv":{"stores":{
      "env":{"type":"env","config":{"prefix":"X_"}},
      "files":{"type":"file","config":{"base_path":"/tmp"}},
      "inline":{"type":"inline","config":{"data":{"a":"1"}}},
      "r30":{"type":"r30"},"r0":{"type":"r0"},"rneg":{"type":"rneg"}}}})",
      &r, {WithFactories({{"r30", fake.Get()}, {"r0", zero.Get()}, {"rneg", negative.Get()}})}));
  for (const char* local : {"env", "files", "inline"}) {
    std::shared_ptr<Provider> p;
    ASSERT_FALSE(r->GetStore(local, &p));
    // A failed cast shows that the local provider was stored bare.
    EXPECT_EQ(std::dynamic_pointer_cast<store::SecretStore>(p), nullptr) << local;
  }
  struct Case {
    const char* name;
    // The time-out expected of the wrapper: 30 s passes through, while 0 and -3 s both end as the
    // default of 5 s.
    base::Duration timeout;
  } cases[] = {{"r30", base::kSecond * 30}, {"r0", base::kSecond * 5}, {"rneg", base::kSecond * 5}};
  for (const Case& c : cases) {
    std::shared_ptr<Provider> p;
    ASSERT_FALSE(r->GetStore(c.name, &p));
    auto wrapped = std::dynamic_pointer_cast<store::SecretStore>(p);
    ASSERT_NE(wrapped, nullptr) << c.name;
    EXPECT_EQ(wrapped->Timeout(), c.timeout) << c.name;
  }
}

TEST(NewFromConfig, UnknownTypes) {
  auto log = std::make_shared<CapturingLogger>();
  std::shared_ptr<Registry> r;
  ASSERT_FALSE(Build(R"({"kv":{"stores":{"odd":{"type":"nosuch"},"env":{"type":"env"}}}})", &r,
                     {WithInitLogger(log)}));
  std::shared_ptr<Provider> p;
  EXPECT_FALSE(r->GetStore("env", &p));
  auto lines = log->Lines();
  // One warning and not two: "nosuch" does not count as a local type, so the bootstrap pass leaves
  // the store out and the final registry alone reports it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "warn");
  EXPECT_EQ(lines[0].msg, "Skipping optional store initialization");
  EXPECT_EQ(lines[0].fields,
            (LogFields{{"store", "odd"},
                       {"error", R"(unknown provider type "nosuch" for store "odd")"}}));

  // The same unknown type ends the build once the store is required. The prefix shows that the
  // final pass raised the error.
  base::Error err = Build(R"({"kv":{"stores":{"odd":{"type":"nosuch","required":true}}}})", &r);
  EXPECT_EQ(err.Message(),
            R"(kv: initialize stores: unknown provider type "nosuch" for store "odd")");
}

// These factories are not among the registry's defaults, so they come in through WithFactories.
// The settings hold just an unrelated member, so each factory must name the one it needs.
TEST(NewFromConfig, CloudStoresCheckTheirSettings) {
  struct Case {
    const char* type;
    const char* message;
  } cases[] = {{"aws_secrets_manager", "aws: region is required"},
               {"azure_key_vault", "azure: vault_url is required"},
               {"gcp_secret_manager", "gcp: project_id is required"}};
  for (const Case& c : cases) {
    std::shared_ptr<Registry> r;
    std::string doc = std::string(R"({"kv":{"stores":{"cloud":{"type":")") + c.type +
                      R"(","required":true,"config":{"other":"x"}}}}})";
    base::Error err = Build(doc, &r, {WithFactories(providers::CloudFactories())});
    EXPECT_EQ(
        err.Message(),
        std::string(R"(kv: initialize stores: create provider for "cloud" store: )") + c.message);
  }
}

TEST(NewFromConfig, RequiredAndOptionalVault) {
  // The factory falls back to this variable, so a value left in the environment would let the
  // first build succeed.
  unsetenv("VAULT_TOKEN");
  std::shared_ptr<Registry> r;
  base::Error err = Build(
      R"({"kv":{"stores":{"vault":{"type":"hashicorp_vault","required":true,"config":{"address":"http://127.0.0.1:1"}}}}})",
      &r);
  EXPECT_EQ(err.Message(),
            "kv: initialize stores: create provider for \"vault\" store: vault: token is required "
            "(set it in config or the VAULT_TOKEN environment variable)");

  // The same settings without "required" give a registry that lacks the store instead of an error.
  ASSERT_FALSE(Build(
      R"({"kv":{"stores":{"vault":{"type":"hashicorp_vault","config":{"address":"http://127.0.0.1:1"}}}}})",
      &r));
  auto res = resolver::NewResolver(r);
  std::string out;
  err = res->Resolve(base::Background(), "kv://vault/secret/x", &out);
  // The skipped store shows up at the first use of a reference to it.
  EXPECT_TRUE(base::Is(err, ErrStoreNotFound));
  EXPECT_EQ(err.Message(), R"(store "vault": store not found)");
}

TEST(NewFromConfig, RequiredFailureClosesWhatWasBuilt) {
  FakeFactory fake{base::Duration(), base::Error()};
  std::shared_ptr<Registry> r;
  base::Error err = Build(R"({"kv":{"stores":{"a":{"type":"fake","config":{"n":1}},
      "b":{"type":"fake","config":{"n":2}},"c":{"type":"fake","required":true,"config":"fail"}}}})",
                          &r, {WithFactories({{"fake", fake.Get()}})});
  // The message names "c" alone, as "a" and "b" were built and then thrown away.
  EXPECT_EQ(err.Message(), R"(kv: initialize stores: create provider for "c" store: refused)");
  std::lock_guard<std::mutex> lock(*fake.mu);
  // Two, not four: "fake" is a remote type, so the bootstrap pass builds none of them. "c" was
  // refused before anything was recorded.
  EXPECT_EQ(fake.made->size(), 2u);
  // Exactly one close each, so nothing is leaked and nothing is closed twice.
  for (const auto& p : *fake.made) EXPECT_EQ(p->closes.load(), 1);
}

TEST(NewFromConfig, BootstrapResolvesRemoteSettingsThroughLocalStores) {
  FakeFactory fake{base::Duration(), base::Error()};
  setenv("NORQKVREG_TOKEN", "tok-from-env", 1);
  std::shared_ptr<Registry> r;
  // The settings of "vault" mix four references: two that local stores can answer, one to the
  // remote store "other" and one to a store that does not exist.
  ASSERT_FALSE(Build(R"({"kv":{"stores":{
      "env":{"type":"env","config":{"prefix":"NORQKVREG_"}},
      "inl":{"type":"inline","config":{"data":{"ns":"team<a>"}}},
      "vault":{"type":"fake","config":{"token":"kv://env/TOKEN","ns":"$kv{inl:ns}",
               "other":"kv://other/x","missing":"$kv{nostore:y}","n":1.50}},
      "other":{"type":"fake"}}}})",
                     &r, {WithFactories({{"fake", fake.Get()}})}));
  std::shared_ptr<Provider> p;
  ASSERT_FALSE(r->GetStore("vault", &p));
  std::string settings;
  ASSERT_FALSE(p->Get(base::Background(), "any", &settings));
  // The first two are filled in and the other two stay as text. Members come out sorted, 1.50
  // keeps its digits, and the angle brackets of "team<a>" are not escaped.
  EXPECT_EQ(
      settings,
      R"({"missing":"$kv{nostore:y}","n":1.50,"ns":"team<a>","other":"kv://other/x","token":"tok-from-env"})");

  // A failing reference in a remote store's settings ends the build.
  base::Error err = Build(R"({"kv":{"stores":{"inl":{"type":"inline"},
      "vault":{"type":"fake","config":{"token":"kv://inl/nokey"}}}}})",
                          &r, {WithFactories({{"fake", fake.Get()}})});
  // The store "inl" exists but has no such key, and lenient mode does not excuse that. The message
  // gives the store, then the member "token" where the reference stood.
  EXPECT_EQ(err.Message(), R"(kv: resolve config of store "vault": token: key "nokey" not found)");
  err = Build(R"({"kv":{"stores":{"f":{"type":"file","required":true,"config":{"base_path":"rel"}},
      "vault":{"type":"fake"}}}})",
              &r, {WithFactories({{"fake", fake.Get()}})});
  // The prefix shows that "f" failed in the bootstrap pass. That pass runs because "vault" is
  // remote; with local stores alone the error would come from the final one.
  EXPECT_EQ(
      err.Message(),
      "kv: initialize bootstrap local stores: create provider for \"f\" store: file: base_path "
      "must be an absolute path: \"rel\"");
}

TEST(Registry, AddAndSet) {
  auto r = NewDefaultRegistry();
  base::Error err = r->Add("env", providers::NewEnvFactory());
  EXPECT_EQ(err.Message(),
            R"(factory for type "env" is already provided; override is not allowed)");
  EXPECT_EQ(r->Add("", providers::NewEnvFactory()).Message(), "provider type cannot be empty");
  // nullptr turns into an empty factory, which both Add and Set refuse.
  EXPECT_EQ(r->Add("x", nullptr).Message(), "factory cannot be nil");
  EXPECT_EQ(r->Set("x", nullptr).Message(), "factory cannot be nil");
  // Set accepts a type that Add has just refused as taken.
  EXPECT_FALSE(r->Set("env", providers::NewInlineFactory()));

  std::shared_ptr<Registry> out;
  err = Build("{}", &out, {WithFactories({{"", providers::NewEnvFactory()}})});
  // The document has no stores, so this comes from registering the factory and not from using it.
  EXPECT_EQ(err.Message(), "kv: register factory: provider type cannot be empty");

  // An extra factory replaces the default one of its type.
  FakeFactory fake{base::Duration(), base::Error()};
  ASSERT_FALSE(Build(R"({"kv":{"stores":{"e":{"type":"env"}}}})", &out,
                     {WithFactories({{"env", fake.Get()}})}));
  std::shared_ptr<Provider> p;
  ASSERT_FALSE(out->GetStore("e", &p));
  // The built-in env provider would be stored bare, so a wrapper proves that the fake was used.
  EXPECT_NE(std::dynamic_pointer_cast<store::SecretStore>(p), nullptr);
}

TEST(Registry, LifeCycle) {
  // NewRegistry, unlike NewDefaultRegistry, brings no factories.
  auto empty = NewRegistry();
  Config cfg;
  cfg.Stores["e"] =
      StoreConfig{"env", false, encoding::json::RawMessage(R"({"allow_no_prefix":true})")};
  EXPECT_EQ(empty->InitStores(base::Background(), &cfg).Message(),
            "factories must be added before initialize stores");

  auto r = NewDefaultRegistry();
  // A null configuration succeeds without claiming the registry, so the real call on the next line
  // is still the first.
  EXPECT_FALSE(r->InitStores(base::Background(), nullptr));
  ASSERT_FALSE(r->InitStores(base::Background(), &cfg));
  EXPECT_EQ(r->InitStores(base::Background(), &cfg).Message(), "stores have been initialized");
  std::shared_ptr<Provider> p;
  EXPECT_FALSE(r->GetStore("e", &p));
  EXPECT_FALSE(r->Close(base::Background()));
  EXPECT_TRUE(base::Is(r->GetStore("e", &p), ErrStoreNotFound));
  // Closing a registry that is already empty is no error.
  EXPECT_FALSE(r->Close(base::Background()));
  // Close keeps the factories and clears the flag, so the same configuration can be built again.
  ASSERT_FALSE(r->InitStores(base::Background(), &cfg));
  EXPECT_FALSE(r->GetStore("e", &p));
}

TEST(Registry, CloseJoinsFailures) {
  // The fake still counts as closed but returns this error from each Close.
  FakeFactory bad{base::Duration(), base::New("boom")};
  auto r = NewDefaultRegistry();
  ASSERT_FALSE(r->Set("fake", bad.Get()));
  Config cfg;
  cfg.Stores["a"] = StoreConfig{"fake", true, encoding::json::RawMessage("1")};
  cfg.Stores["b"] = StoreConfig{"fake", true, encoding::json::RawMessage("2")};
  ASSERT_FALSE(r->InitStores(base::Background(), &cfg));
  base::Error err = r->Close(base::Background());
  // Both failures are reported, in name order and one per line, even though the closes run at the
  // same time.
  EXPECT_EQ(err.Message(), "close store \"a\": boom\nclose store \"b\": boom");
}

TEST(Registry, CloseDuringInitialisationFailsTheCommit) {
  // entered tells the test that the factory is running, and gate keeps it there until Close is
  // done. Both sit behind shared pointers because the factory lambda captures by copy and a
  // promise cannot be copied.
  auto entered = std::make_shared<std::promise<void>>();
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  // Carries the provider out of the factory, so the test can count its closes after the registry
  // has dropped it.
  auto built = std::make_shared<std::shared_ptr<FakeRemote>>();
  auto r = NewDefaultRegistry();
  ASSERT_FALSE(r->Set("slow", [=](std::string_view, std::shared_ptr<Provider>* out) {
    entered->set_value();
    opened.wait();
    *built = std::make_shared<FakeRemote>("", base::Duration(), base::Error());
    *out = *built;
    return base::Error();
  }));
  Config cfg;
  cfg.Stores["s"] = StoreConfig{"slow", true, {}};
  base::Error init_err;
  std::thread init([&] { init_err = r->InitStores(base::Background(), &cfg); });
  // By the time the factory runs, InitStores has claimed the flag, so the Close below is sure to
  // land between claim and commit.
  entered->get_future().wait();
  EXPECT_FALSE(r->Close(base::Background()));
  // The build goes on to succeed, so the error can come from the commit step alone.
  gate->set_value();
  // The join must come before init_err is read, since the other thread writes it.
  init.join();
  EXPECT_EQ(init_err.Message(), "registry was closed during initialization");
  ASSERT_NE(*built, nullptr);
  // Close found no committed stores, so this one close was made by InitStores while it backed out.
  EXPECT_EQ((*built)->closes.load(), 1);
  std::shared_ptr<Provider> p;
  EXPECT_TRUE(base::Is(r->GetStore("s", &p), ErrStoreNotFound));
}

}  // namespace
}  // namespace norq::kv::registry
