/*
 * Replaces secret references with the values their stores hold. ResolveAll decodes the document,
 * puts a fresh memo into the context, fills it with parallel fetches and then walks the tree,
 * calling Resolve on each string value. Resolve parses the references and passes each to
 * ResolveRef, which goes through FetchAndExtract to FetchRaw. FetchAndExtract finds the memo
 * through the context, so a Resolve call whose context carries none asks the store each time. The
 * prefetch must come before the walk, because the walk overwrites the strings that the keys are
 * collected from.
 */
#include "kv/resolver/resolver.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/gofmt.h"
#include "base/task_group.h"
#include "kv/errors.h"
#include "kv/json_tree.h"
#include "kv/resolver/errors.h"
#include "kv/resolver/json_pointer.h"
#include "kv/resolver/reference.h"

namespace norq::kv::resolver {

namespace {

struct PathKey {
  std::string store;
  std::string path;
  friend auto operator<=>(const PathKey&, const PathKey&) = default;
};

struct Outcome {
  std::string val;
  base::Error err;
};

// The fetches and extractions of one ResolveAll call, failures included.
struct Memo {
  // Guards both maps, since the prefetch tasks write to the memo at the same time.
  std::mutex mu;
  std::map<PathKey, Outcome> raw;
  std::map<RefKey, Outcome> extract;
};

const base::ContextKey<std::shared_ptr<Memo>> kMemoCtxKey;

// Gives null when the context carries no memo, which switches caching off.
std::shared_ptr<Memo> MemoOf(const base::Context& ctx) {
  auto held = ctx.Value(kMemoCtxKey);
  return held ? *held : nullptr;
}

// The text of an unclosed token for its error message: from its "$kv{" to
// the next white space or quote. The rest of the string is left out because
// it may hold a password written next to the reference.
std::string_view UnclosedTokenText(std::string_view input, size_t offset) {
  std::string_view rest = input.substr(offset);
  size_t end = rest.find_first_of(" \t\n\r\f\v\"");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

class ResolverImpl final : public Resolver {
 public:
  ResolverImpl(std::shared_ptr<const StoreGetter> registry, bool lenient)
      : registry_(std::move(registry)), lenient_(lenient) {}

  // A whole-value reference takes the entire string; otherwise each inline token is replaced in
  // place. The input is scanned once, so a marker inside a fetched value stays plain text.
  base::Error Resolve(const base::Context& ctx, std::string_view input,
                      std::string* out) const override {
    RefKey ref;
    bool is_ref;
    if (auto err = ParseWholeValue(input, &ref, &is_ref)) return err;
    if (is_ref) return ResolveRef(ctx, ref, input, out);

    // Checked ahead of the loop, so a string with an unclosed token fails before any of its tokens
    // is resolved.
    long unclosed = UnclosedInlineToken(input);
    if (unclosed != -1) {
      return base::Errorf("%w: unclosed $kv{ reference in %q", ErrMalformedReference,
                          UnclosedTokenText(input, static_cast<size_t>(unclosed)));
    }
    std::string result;
    std::vector<base::Error> errs;
    size_t last = 0;
    for (const InlineMatch& m : FindInlineTokens(input)) {
      // Copies the text between the previous token and this one. With value V, "a$kv{s:p}b" is
      // built as "a", then "V", then the tail "b".
      result.append(input.substr(last, m.offset - last));
      last = m.offset + m.text.size();
      RefKey token;
      std::string val;
      base::Error err = ParseInlineToken(m.text, &token);
      if (!err) err = ResolveRef(ctx, token, m.text, &val);
      if (err) {
        // The loop goes on after a failure, so the joined error names each failing token of the
        // string.
        errs.push_back(err);
        result.append(m.text);
      } else {
        result.append(val);
      }
    }
    result.append(input.substr(last));
    if (!errs.empty()) {
      out->clear();
      return base::Join(errs);
    }
    *out = std::move(result);
    return base::Error();
  }

  base::Error ResolveAll(const base::Context& ctx, std::string_view json,
                         std::string* out) const override {
    // Without a marker there is nothing to resolve, but the text must still be valid JSON.
    if (!MightContainReferences(json)) {
      if (!ValidJson(json)) return base::Errorf("%w: invalid document", ErrInvalidJSON);
      *out = std::string(json);
      return base::Error();
    }
    Document doc;
    if (auto err = DecodeFirst(json, &doc)) return base::Errorf("%w: %w", ErrInvalidJSON, err);
    // What Go's map would keep of each object, in the order it writes it.
    SortMembers(&doc);
    auto memo = std::make_shared<Memo>();
    base::Context mctx = base::WithValue(ctx, kMemoCtxKey, memo);
    Prefetch(mctx, doc, memo.get());
    if (auto err = Walk(mctx, &doc, "")) return err;
    return EncodeSorted(std::move(doc), false, out);
  }

 private:
  base::Error ResolveRef(const base::Context& ctx, const RefKey& ref, std::string_view literal,
                         std::string* out) const {
    base::Error err = FetchAndExtract(ctx, ref, out);
    // Lenient mode forgives an unknown store only. A failed fetch from a known store or a missing
    // field remains an error. The literal is the whole string for a whole-value reference, or just
    // the token for an inline one.
    if (err && lenient_ && base::Is(err, ErrStoreNotFound)) {
      *out = std::string(literal);
      return base::Error();
    }
    return err;
  }

  // Looks for a finished extraction first, then takes the raw value and applies the fragment.
  // Failures are stored as well, so a repeated bad reference gets the same error without new work.
  base::Error FetchAndExtract(const base::Context& ctx, const RefKey& ref, std::string* out) const {
    std::shared_ptr<Memo> memo = MemoOf(ctx);
    if (memo) {
      std::lock_guard<std::mutex> lock(memo->mu);
      auto it = memo->extract.find(ref);
      if (it != memo->extract.end()) {
        *out = it->second.val;
        return it->second.err;
      }
    }
    Outcome raw = FetchRaw(ctx, memo.get(), PathKey{ref.store, ref.path});
    Outcome result;
    if (raw.err) {
      result.err = raw.err;
    } else if (ref.fragment.empty()) {
      result.val = raw.val;
    } else {
      result.err = ExtractJSONPointer(raw.val, ref.fragment, &result.val);
    }
    if (memo) {
      std::lock_guard<std::mutex> lock(memo->mu);
      memo->extract.emplace(ref, result);
    }
    *out = result.err ? "" : result.val;
    return result.err;
  }

  // The lock is released during the store call, which is what lets fetches overlap. Within
  // ResolveAll no key is fetched twice, because the prefetch tasks have distinct keys and end
  // before the sequential walk begins.
  Outcome FetchRaw(const base::Context& ctx, Memo* memo, const PathKey& key) const {
    if (memo) {
      std::lock_guard<std::mutex> lock(memo->mu);
      auto it = memo->raw.find(key);
      if (it != memo->raw.end()) return it->second;
    }
    Outcome fetched;
    std::shared_ptr<Provider> store;
    fetched.err = registry_->GetStore(key.store, &store);
    if (!fetched.err) fetched.err = store->Get(ctx, key.path, &fetched.val);
    // Drops whatever a failing store may have written, so an error is not paired with a value.
    if (fetched.err) fetched.val.clear();
    if (memo) {
      std::lock_guard<std::mutex> lock(memo->mu);
      memo->raw.emplace(key, fetched);
    }
    return fetched;
  }

  // Must recognise references just as Resolve does, or the walk would fetch the remainder one by
  // one. Malformed ones are skipped here, as the walk reports them with their place in the
  // document. Member names are not examined, and the walk does not resolve them either.
  static void CollectRefs(const Document& v, std::set<PathKey>* pairs) {
    switch (v.type()) {
      case Document::Type::kString: {
        RefKey ref;
        bool is_ref;
        base::Error err = ParseWholeValue(v.Text(), &ref, &is_ref);
        if (is_ref) {
          if (!err) pairs->insert({ref.store, ref.path});
          return;
        }
        for (const InlineMatch& m : FindInlineTokens(v.Text())) {
          if (!ParseInlineToken(m.text, &ref)) pairs->insert({ref.store, ref.path});
        }
        return;
      }
      case Document::Type::kArray:
        for (const Document& item : v.Items()) CollectRefs(item, pairs);
        return;
      case Document::Type::kObject:
        for (const auto& member : v.Members()) CollectRefs(member.second, pairs);
        return;
      default:
        return;
    }
  }

  void Prefetch(const base::Context& ctx, const Document& doc, Memo* memo) const {
    std::set<PathKey> pairs;
    CollectRefs(doc, &pairs);
    // A single pair gains nothing from a task; the walk fetches it on demand.
    if (pairs.size() < 2) return;
    base::TaskGroup group;
    group.SetLimit(kMaxParallelFetches);
    for (const PathKey& key : pairs) {
      // The references captured stay valid because the set is not changed after this point and
      // Wait returns before it is destroyed. The outcome is dropped on purpose: a failure sits in
      // the memo until the walk meets the reference and can add its path.
      group.Go([this, &ctx, memo, &key]() -> base::Error {
        FetchRaw(ctx, memo, key);
        return base::Error();
      });
    }
    group.Wait();
  }

  // Goes depth first and stops at the first failing string. The path grows on the way down, so an
  // error in the second host reads "db.hosts[1]: ..."; a document that is just one string gets no
  // prefix.
  base::Error Walk(const base::Context& ctx, Document* v, const std::string& path) const {
    switch (v->type()) {
      case Document::Type::kString: {
        std::string resolved;
        if (auto err = Resolve(ctx, v->Text(), &resolved)) {
          if (path.empty()) return err;
          return base::Errorf("%s: %w", path, err);
        }
        *v = Document::String(std::move(resolved));
        return base::Error();
      }
      case Document::Type::kObject:
        for (auto& [name, member] : v->Members()) {
          if (auto err = Walk(ctx, &member, path.empty() ? name : path + "." + name)) return err;
        }
        return base::Error();
      case Document::Type::kArray:
        for (size_t i = 0; i < v->Items().size(); ++i) {
          if (auto err = Walk(ctx, &v->Items()[i], base::Sprintf("%s[%d]", path, i))) return err;
        }
        return base::Error();
      default:
        return base::Error();
    }
  }

  std::shared_ptr<const StoreGetter> registry_;
  bool lenient_;
};

}  // namespace

ResolverOption WithLenientMode() {
  // The lambda captures nothing, which allows it to convert to the plain function pointer that
  // ResolverOption is.
  return [](ResolverSettings* s) { s->lenient = true; };
}

std::shared_ptr<const Resolver> NewResolver(std::shared_ptr<const StoreGetter> registry,
                                            std::initializer_list<ResolverOption> options) {
  ResolverSettings settings;
  // Options run in the order given, on top of the strict default.
  for (ResolverOption opt : options) opt(&settings);
  return std::make_shared<ResolverImpl>(std::move(registry), settings.lenient);
}

}  // namespace norq::kv::resolver
