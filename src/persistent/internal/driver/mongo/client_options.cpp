/*
 * Turns ClientOpts into a parsed libmongoc URI plus the TLS settings that travel beside it, and
 * turns DBM documents into collection-creation options. mongoOptsBuilder parses the string first
 * and then asks HasOption before it writes most defaults, which is how the string's own settings
 * survive. buildOpt and buildCollation copy a key only when its value passes the type check made
 * for that key, and skip the rest without an error.
 */
#include "persistent/internal/driver/mongo/client_options.h"

#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/errors.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

// Stands in for a ConnectionTimeout of 0.
constexpr int64_t kDefaultTimeoutMS = 10000;

// Looks the key up without regard to case, since option names in a connection string may be
// written in any case. It tells whether the option is present, not whether it is true:
// "retryReads=false" counts as set.
bool HasOption(const mongoc_uri_t* uri, const char* key) {
  const bson_t* options = mongoc_uri_get_options(uri);
  bson_iter_t it;
  return options != nullptr && bson_iter_init(&it, options) && bson_iter_find_case(&it, key);
}

// Wraps the pair in a DBM of one entry, so that the DBM encoder picks the BSON type from the
// dynamic value; the entry lands directly in out, not in a sub-document.
void AppendAny(bson_t* out, const char* key, const reflect::Dynamic& v) {
  model::DBM one{{key, v}};
  (void)AppendDBM(out, one);
}

}  // namespace

mongoc_read_mode_t getReadPrefFromConsistency(const std::string& consistency) {
  if (consistency == "eventual") return MONGOC_READ_NEAREST;
  if (consistency == "monotonic") return MONGOC_READ_PRIMARY_PREFERRED;
  return MONGOC_READ_PRIMARY;
}

base::Error mongoOptsBuilder(const types::ClientOpts& opts, ClientSettings* out) {
  helper::TLSConfig tls;
  if (opts.UseSSL) {
    // Done before the URI is parsed, so a TLS configuration that cannot be built leaves *out
    // untouched. Later errors may leave it partly filled.
    if (base::Error err = opts.GetTLSConfig(&tls)) return err;
  }
  bson_error_t error;
  // reset frees the URI of an earlier call, so the same ClientSettings can be filled again.
  out->uri.reset(mongoc_uri_new_with_error(opts.ConnectionString.c_str(), &error));
  if (!out->uri) return base::New(error.message);
  mongoc_uri_t* uri = out->uri.get();

  // Seconds become milliseconds: 30 gives 30000, and 0 gives the default of 10000.
  out->timeout_ms = opts.ConnectionTimeout != 0 ? opts.ConnectionTimeout * 1000 : kDefaultTimeoutMS;
  for (const char* key : {MONGOC_URI_SOCKETTIMEOUTMS, MONGOC_URI_CONNECTTIMEOUTMS,
                          MONGOC_URI_SERVERSELECTIONTIMEOUTMS}) {
    // One value serves all three time-outs, each filled in separately: a string with only
    // socketTimeoutMS=5 keeps the 5 and still gets the other two from timeout_ms.
    if (!HasOption(uri, key)) mongoc_uri_set_option_as_int32(uri, key, int32_t(out->timeout_ms));
  }
  // The library retries a read or write once after a network error, and
  // the retry waits for a server as long as the client's settings say,
  // whatever the operation's caller has left. The drivers retry nothing
  // (their callers decide), unless the string asks for it.
  for (const char* key : {MONGOC_URI_RETRYREADS, MONGOC_URI_RETRYWRITES}) {
    if (!HasOption(uri, key)) mongoc_uri_set_option_as_bool(uri, key, false);
  }
  if (!HasOption(uri, MONGOC_URI_READPREFERENCE)) {
    mongoc_read_prefs_t* prefs =
        mongoc_read_prefs_new(getReadPrefFromConsistency(opts.SessionConsistency));
    // The URI keeps its own copy of the preferences, so ours must be destroyed here.
    mongoc_uri_set_read_prefs_t(uri, prefs);
    mongoc_read_prefs_destroy(prefs);
  }
  // Set without asking HasOption: the option in opts replaces whatever the string says.
  if (!mongoc_uri_set_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, opts.DirectConnection)) {
    return base::New("invalid directConnection setting");
  }

  if (opts.UseSSL) {
    // "ssl" is the older name of "tls". Either one in the string, even set to false, keeps this
    // from switching TLS on.
    if (!HasOption(uri, MONGOC_URI_TLS) && !HasOption(uri, MONGOC_URI_SSL)) {
      mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, true);
    }
    out->ca_file = tls.CAFile;
    out->pem_file = tls.CertificateFile;
    // A verification step of our own means: the chain is checked, only the
    // host name is not (libmongoc checks the chain itself when told to
    // accept any host name).
    out->weak_cert_validation = tls.InsecureSkipVerify && !tls.VerifyPeerCertificate;
    out->allow_invalid_hostname = tls.InsecureSkipVerify;
    // What the string itself says about TLS wins.
    if (const char* ca = mongoc_uri_get_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, nullptr)) {
      out->ca_file = ca;
    }
    if (const char* pem =
            mongoc_uri_get_option_as_utf8(uri, MONGOC_URI_TLSCERTIFICATEKEYFILE, nullptr)) {
      out->pem_file = pem;
    }
    // Presence is tested first, so that an explicit false in the string can also undo what the TLS
    // configuration asked for.
    if (HasOption(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES)) {
      out->weak_cert_validation =
          mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, false);
    }
    if (HasOption(uri, MONGOC_URI_TLSALLOWINVALIDHOSTNAMES)) {
      out->allow_invalid_hostname =
          mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, false);
    }
    // Read last: a true value turns both checks off whatever was decided above, while false or a
    // missing option changes nothing.
    if (mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSINSECURE, false)) {
      out->weak_cert_validation = out->allow_invalid_hostname = true;
    }
  }
  // Read from the finished URI, so that it includes the TLS option set above.
  out->tls = mongoc_uri_get_tls(uri);
  return {};
}

void buildCollation(const model::DBM& c, bson_t* out) {
  for (const char* key : {"locale", "caseFirst", "alternate", "maxVariable"}) {
    // As gives a pointer, null when the value has another type, so the test is on the type and not
    // the value: an empty string is still copied.
    if (auto* v = c.Get(key); v && v->As<std::string>()) AppendAny(out, key, *v);
  }
  for (const char* key : {"caseLevel", "numericOrdering", "normalization", "backwards"}) {
    if (auto* v = c.Get(key); v && v->As<bool>()) AppendAny(out, key, *v);
  }
  // Only a GoInt counts; a strength held as int64_t is skipped.
  if (auto* v = c.Get("strength"); v && v->As<reflect::GoInt>()) AppendAny(out, "strength", *v);
}

void buildOpt(const model::DBM& o, bson_t* out) {
  // A capped of false is copied too, because the pointer is tested and not the bool behind it.
  if (auto* v = o.Get("capped"); v && v->As<bool>()) AppendAny(out, "capped", *v);
  if (auto* v = o.Get("collation")) {
    if (auto* c = v->As<model::DBM>()) {
      bson_t child;
      bson_append_document_begin(out, "collation", -1, &child);
      buildCollation(*c, &child);
      bson_append_document_end(out, &child);
    }
  }
  // The server's names differ from ours here: maxDocs becomes "max" and maxBytes becomes "size".
  if (auto* v = o.Get("maxDocs"); v && v->As<reflect::GoInt>()) AppendAny(out, "max", *v);
  if (auto* v = o.Get("maxBytes"); v && v->As<reflect::GoInt>()) AppendAny(out, "size", *v);
  for (const char* key : {"storageEngine", "validator", "encryptedFields", "clusteredIndex"}) {
    // These are copied whatever type they hold, so a malformed value is left for the server to
    // refuse.
    if (auto* v = o.Get(key)) AppendAny(out, key, *v);
  }
  for (const char* key : {"validationAction", "validationLevel"}) {
    if (auto* v = o.Get(key); v && v->As<std::string>()) AppendAny(out, key, *v);
  }
  if (auto* v = o.Get("expireAfterSeconds"); v && v->As<reflect::GoInt>()) {
    AppendAny(out, "expireAfterSeconds", *v);
  }
  if (auto* v = o.Get("timeSeries")) {
    if (auto* ts = v->As<model::DBM>()) {
      // Built afresh rather than passed through, so that unknown keys and fields that are not
      // strings do not reach the server. If no field qualifies, an empty "timeSeries" document is
      // still appended.
      model::DBM series(model::DBM::norq_base::Empty());
      for (const char* key : {"timeField", "metaField", "granularity"}) {
        if (auto* f = ts->Get(key); f && f->As<std::string>()) series[key] = *f;
      }
      AppendAny(out, "timeSeries", reflect::Dynamic::Of(std::move(series)));
    }
  }
}

}  // namespace norq::persistent::internal::driver::mongo
