/*
 * Builds the process configuration in stages on a local record and publishes it only at the end.
 * The file's text or the default record comes first, then environment values, then load defaults
 * for what is still zero, and last the secret references, which are resolved on the record's JSON
 * text. A failure to parse or resolve is fatal and leaves the global snapshot untouched, while a
 * file that cannot be read only leads to the defaults.
 */
#include "config/load_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errno_text.h"
#include "base/gofmt.h"
#include "config/defaults.h"
#include "config/env_binder.h"
#include "config/kv_logger.h"
#include "config/load_defaults.h"
#include "config/log.h"
#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "kv/providers/cloud_factories.h"
#include "kv/registry/new_from_config.h"
#include "kv/resolver/reference.h"
#include "kv/resolver/resolver.h"

namespace norq::config {

namespace {

namespace json = encoding::json;

constexpr const char kIndent[] = "    ";
constexpr mode_t kDefaultFileMode = 0600;

// os.ReadFile with Go's error texts ("open PATH: ...", "read PATH: ...").
base::Error ReadFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::New("open " + path + ": " + base::ErrnoText(errno));
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read error is saved first.
      const int err = errno;
      ::close(fd);
      return base::New("read " + path + ": " + base::ErrnoText(err));
    }
    out->append(buf, size_t(n));
  }
  ::close(fd);
  return {};
}

void WriteNew(const std::string& path, const std::string& data) {
  // O_EXCL makes the open fail when anything exists at path, so an existing file is neither
  // truncated nor written to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDefaultFileMode);
  if (fd < 0) return;
  size_t done = 0;
  // write may take only part of the data, so done keeps the offset for the next turn.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

void CloseRegistry(const base::Context& ctx, kv::registry::Registry& registry) {
  // The close must still run when the caller's context is already cancelled. Its failure is only
  // logged and does not change the result of the resolution.
  if (base::Error err = registry.Close(base::WithoutCancel(ctx))) {
    process_log.WithError(err).Warn(kRegistryCloseFailed);
  }
}

}  // namespace

std::map<kv::ProviderType, kv::ProviderFactory> enterpriseKVFactories() {
  return kv::providers::CloudFactories();
}

void writeDefaultConf(const std::string& path, KespConfig* c) {
  *c = GetDefaultConfig();
  std::string data;
  if (base::Error err = json::MarshalIndent(*c, &data, "", kIndent)) {
    process_log.Error(std::string(kMarshalDefaultMessage) + err.Message());
    return;
  }
  WriteNew(path, data);
}

base::Error resolveKVReferences(const base::Context& ctx, KespConfig* c) {
  std::string raw;
  if (base::Error err = json::Marshal(*c, &raw)) return base::Errorf("encode config: %w", err);
  // Stores may be left out as long as no text holds a reference; without this check a reference
  // would pass on as a literal value.
  if (c->KV.Stores.empty()) {
    if (kv::resolver::ContainsReferences(raw))
      return base::New(std::string(kReferencesWithoutStores));
    return {};
  }

  std::shared_ptr<kv::registry::Registry> registry;
  if (base::Error err = kv::registry::NewFromConfig(
          ctx, raw, &registry,
          {kv::registry::WithFactories(enterpriseKVFactories()),
           kv::registry::WithInitLogger(std::make_shared<kvLogger>(process_log))})) {
    return base::Errorf("initialize KV registry: %w", err);
  }

  std::string resolved;
  base::Error err = kv::resolver::NewResolver(registry)->ResolveAll(ctx, raw, &resolved);
  // Closed before err is looked at, so that the stores are released after a failed resolution as
  // well.
  CloseRegistry(ctx, *registry);
  if (err) return base::Errorf("resolve KV references in config: %w", err);

  // Decoding into a fresh record keeps *c unchanged on failure and lets no old value show through
  // for a key absent from the text.
  KespConfig next;
  if (base::Error derr = json::Unmarshal(resolved, &next)) {
    return base::Errorf("decode resolved config: %w", derr);
  }
  *c = std::move(next);
  return {};
}

void LoadConfig(std::string path) {
  if (path.empty()) path = std::string(kDefaultConfigPath);
  KespConfig c;

  std::string data;
  if (base::Error err = ReadFile(path, &data)) {
    process_log.Error(std::string(kLoadFailedMessage) + err.Message());
    process_log.Warnf(kWritingDefaultFormat, path);
    writeDefaultConf(path, &c);
  } else if (base::Error derr = json::Unmarshal(data, &c)) {
    process_log.Fatal(std::string(kUnmarshalMessage) + derr.Message());
    // Matters when the logger's exit function returns, as it does in the tests: a half-filled
    // record must not be published.
    return;
  }

  // Variables go before the defaults, which fill only fields still unset, and both go before
  // resolution, so that stores and references given by variables take part in it.
  loadConfigFromEnvs(&c);
  loadDefaultValues(&c);

  if (base::Error err = resolveKVReferences(base::Background(), &c)) {
    process_log.Fatalf(kResolveFailedFormat, err);
    return;
  }

  SetGlobal([&c](KespConfig* current) { *current = c; });
}

}  // namespace norq::config
