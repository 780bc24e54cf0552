#include "kv/providers/env_provider.h"

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

#include "base/gofmt.h"
#include "encoding/json/decode.h"

namespace norq::kv::providers {

const base::Error ErrPrefixRequired = base::New("env: prefix is required");

namespace {

// Go's strings.ToUpper: every rune through Unicode's simple upper-case
// mapping; a byte that is no valid UTF-8 becomes U+FFFD.
std::string ToUpper(std::string_view s) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(s.size());
  std::mbstate_t state{};
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++i;
      continue;
    }
    wchar_t wc = 0;
    locale_t old = uselocale(utf8);
    size_t n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      state = std::mbstate_t{};
      uselocale(old);
      out.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    wchar_t up = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(wc), utf8));
    char buf[MB_LEN_MAX];
    std::mbstate_t wstate{};
    size_t m = std::wcrtomb(buf, up, &wstate);
    uselocale(old);
    out.append(buf, m == static_cast<size_t>(-1) ? 0 : m);
    i += n;
  }
  return out;
}

class EnvProvider final : public Provider, public Standaloner {
 public:
  explicit EnvProvider(EnvConfig cfg) : cfg_(std::move(cfg)) {}

  base::Error Get(const base::Context&, const std::string& path, std::string* out) override {
    if (cfg_.Prefix.empty() && !cfg_.AllowNoPrefix) return ErrPrefixRequired;
    std::string name = cfg_.Prefix + (cfg_.Uppercase ? ToUpper(path) : path);
    const char* value = std::getenv(name.c_str());
    // An unset variable reads as the empty text, as os.Getenv gives it.
    *out = value == nullptr ? "" : value;
    return base::Error();
  }

  bool IsStandalone() const override { return true; }

 private:
  EnvConfig cfg_;
};

}  // namespace

ProviderFactory NewEnvFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    EnvConfig cfg;
    if (!raw.empty()) {
      if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
        return base::Errorf("env: invalid config: %w", err);
      }
    }
    *out = std::make_shared<EnvProvider>(std::move(cfg));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
