/*
 * Resolves a textual IP address to a GeoData through libmaxminddb. GeoIPLookup parses the text
 * into 16 bytes and passes them to Lookup, which finds the database entry and decodes it field by
 * field with the Read helpers, all built on Get. A path that the entry lacks leaves its field at
 * the default, while a value of the wrong type ends the lookup with an error. The result is built
 * in a local GeoData and moved out at the end, so a failure doesn't deliver a half-filled one.
 */
#include "analytics/geoip_reader.h"

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <cstring>

#include "base/gofmt.h"

namespace norq::analytics {

struct GeoIPReader::Impl {
  MMDB_s db{};
  // Set only after MMDB_open succeeds, so the destructor doesn't close a handle that was never
  // opened.
  bool open = false;
};

GeoIPReader::GeoIPReader() : impl_(std::make_unique<Impl>()) {}

GeoIPReader::~GeoIPReader() {
  if (impl_->open) MMDB_close(&impl_->db);
}

base::Error GeoIPReader::Open(const std::string& path, std::unique_ptr<GeoIPReader>* out) {
  // The constructor is private, so std::make_unique can't reach it. On failure r is destroyed with
  // open still false, and *out is not touched.
  std::unique_ptr<GeoIPReader> r(new GeoIPReader());
  int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &r->impl_->db);
  if (status != MMDB_SUCCESS) {
    return base::Errorf("open %s: %s", path, MMDB_strerror(status));
  }
  r->impl_->open = true;
  *out = std::move(r);
  return {};
}

namespace {

// The names follow Go's types, such as "float64" and "[]byte", and serve the text of Mismatch.
const char* TypeName(uint32_t type) {
  switch (type) {
    case MMDB_DATA_TYPE_UTF8_STRING:
      return "string";
    case MMDB_DATA_TYPE_DOUBLE:
      return "float64";
    case MMDB_DATA_TYPE_FLOAT:
      return "float32";
    case MMDB_DATA_TYPE_UINT16:
      return "uint16";
    case MMDB_DATA_TYPE_UINT32:
      return "uint32";
    case MMDB_DATA_TYPE_INT32:
      return "int32";
    case MMDB_DATA_TYPE_UINT64:
      return "uint64";
    case MMDB_DATA_TYPE_UINT128:
      return "uint128";
    case MMDB_DATA_TYPE_MAP:
      return "map";
    case MMDB_DATA_TYPE_ARRAY:
      return "slice";
    case MMDB_DATA_TYPE_BOOLEAN:
      return "bool";
    case MMDB_DATA_TYPE_BYTES:
      return "[]byte";
    default:
      return "unknown";
  }
}

base::Error Mismatch(const MMDB_entry_data_s& d, const char* want) {
  return base::Errorf("maxminddb: cannot unmarshal %s into type %s", TypeName(d.type), want);
}

// Looks a key path up; *found is false when the entry has no such path.
base::Error Get(MMDB_entry_s* entry, MMDB_entry_data_s* d, bool* found, const char* a,
                const char* b) {
  int status = MMDB_get_value(entry, d, a, b, nullptr);
  // The library reports a key path that the entry lacks with this status; it counts as an absent
  // field, not as a failure.
  if (status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR) {
    *found = false;
    return {};
  }
  if (status != MMDB_SUCCESS) return base::Errorf("maxminddb: %s", MMDB_strerror(status));
  *found = d->has_data;
  return {};
}

base::Error ReadString(MMDB_entry_s* entry, const char* a, const char* b, std::string* out) {
  MMDB_entry_data_s d{};
  bool found = false;
  if (base::Error err = Get(entry, &d, &found, a, b)) return err;
  if (!found) return {};
  if (d.type != MMDB_DATA_TYPE_UTF8_STRING) return Mismatch(d, "string");
  // The string points into the database and isn't null-terminated, so its length has to come from
  // data_size.
  out->assign(d.utf8_string, d.data_size);
  return {};
}

base::Error ReadDouble(MMDB_entry_s* entry, const char* a, const char* b, double* out) {
  MMDB_entry_data_s d{};
  bool found = false;
  if (base::Error err = Get(entry, &d, &found, a, b)) return err;
  if (!found) return {};
  // A float widens to double without loss, so both floating types are accepted.
  if (d.type == MMDB_DATA_TYPE_DOUBLE) {
    *out = d.double_value;
  } else if (d.type == MMDB_DATA_TYPE_FLOAT) {
    *out = d.float_value;
  } else {
    return Mismatch(d, "float64");
  }
  return {};
}

base::Error ReadUint(MMDB_entry_s* entry, const char* a, const char* b, reflect::GoUint* out) {
  MMDB_entry_data_s d{};
  bool found = false;
  if (base::Error err = Get(entry, &d, &found, a, b)) return err;
  if (!found) return {};
  switch (d.type) {
    case MMDB_DATA_TYPE_UINT16:
      *out = d.uint16;
      return {};
    case MMDB_DATA_TYPE_UINT32:
      *out = d.uint32;
      return {};
    case MMDB_DATA_TYPE_UINT64:
      *out = d.uint64;
      return {};
    case MMDB_DATA_TYPE_INT32:
      // A negative value has no unsigned form; it leaves the switch and is reported as a mismatch.
      if (d.int32 >= 0) {
        *out = reflect::GoUint(d.int32);
        return {};
      }
      break;
    default:
      break;
  }
  return Mismatch(d, "uint");
}

base::Error ReadNames(MMDB_entry_s* entry, reflect::Map<std::string, std::string>* out) {
  MMDB_entry_data_s d{};
  bool found = false;
  if (base::Error err = Get(entry, &d, &found, "city", "names")) return err;
  if (!found) return {};
  if (d.type != MMDB_DATA_TYPE_MAP) return Mismatch(d, "map[string]string");
  // Starts a new entry at the map's own offset, so the list below covers the names alone and not
  // the whole record.
  MMDB_entry_s names{entry->mmdb, d.offset};
  MMDB_entry_data_list_s* list = nullptr;
  int status = MMDB_get_entry_data_list(&names, &list);
  if (status != MMDB_SUCCESS) return base::Errorf("maxminddb: %s", MMDB_strerror(status));
  base::Error err;
  // From here on the map is empty rather than nil, even if the database map holds no names.
  out->MakeEmpty();
  // The list holds the map, then each key followed by its value.
  MMDB_entry_data_list_s* p = list->next;
  // The data_size of a map counts pairs, so each round consumes two nodes: two names give map,
  // key, value, key, value, and p steps from the first key to the second.
  for (uint32_t i = 0; i < list->entry_data.data_size && p && p->next; ++i) {
    const MMDB_entry_data_s& k = p->entry_data;
    const MMDB_entry_data_s& v = p->next->entry_data;
    if (v.type != MMDB_DATA_TYPE_UTF8_STRING) {
      // The error is kept and returned after the loop, because returning here would leak the list.
      err = Mismatch(v, "string");
      break;
    }
    (*out)[std::string(k.utf8_string, k.data_size)] = std::string(v.utf8_string, v.data_size);
    p = p->next->next;
  }
  MMDB_free_entry_data_list(list);
  return err;
}

}  // namespace

base::Error GeoIPReader::Lookup(const std::array<uint8_t, 16>& ip, GeoData* out) const {
  static const uint8_t kV4Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  sockaddr_storage ss{};
  // An IPv4-mapped address is looked up as AF_INET with its last four bytes; any other goes in
  // whole as AF_INET6.
  if (std::memcmp(ip.data(), kV4Prefix, sizeof(kV4Prefix)) == 0) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    std::memcpy(&sin->sin_addr, ip.data() + 12, 4);
  } else {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
    sin6->sin6_family = AF_INET6;
    std::memcpy(&sin6->sin6_addr, ip.data(), 16);
  }
  int status = MMDB_SUCCESS;
  MMDB_lookup_result_s res =
      MMDB_lookup_sockaddr(&impl_->db, reinterpret_cast<const sockaddr*>(&ss), &status);
  // An IPv6 address looked up in an IPv4-only database also ends here.
  if (status != MMDB_SUCCESS) return base::Errorf("maxminddb: %s", MMDB_strerror(status));
  if (!res.found_entry) return {};
  MMDB_entry_s* e = &res.entry;
  GeoData g;
  if (base::Error err = ReadString(e, "country", "iso_code", &g.Country.ISOCode)) return err;
  if (base::Error err = ReadUint(e, "city", "geoname_id", &g.City.GeoNameID)) return err;
  if (base::Error err = ReadNames(e, &g.City.Names)) return err;
  if (base::Error err = ReadDouble(e, "location", "latitude", &g.Location.Latitude)) return err;
  if (base::Error err = ReadDouble(e, "location", "longitude", &g.Location.Longitude)) return err;
  if (base::Error err = ReadString(e, "location", "time_zone", &g.Location.TimeZone)) return err;
  *out = std::move(g);
  return {};
}

base::Error GeoIPLookup(const std::string& ipStr, const GeoIPReader& reader,
                        std::optional<GeoData>* out) {
  // Cleared first, so that an earlier result doesn't survive an empty address or an error.
  out->reset();
  if (ipStr.empty()) return {};
  std::array<uint8_t, 16> ip{};
  in_addr v4{};
  // inet_pton reads a C string and would stop at an embedded null, accepting the address in front
  // of it.
  if (ipStr.find('\0') != std::string::npos) return base::Errorf("invalid IP address %q", ipStr);
  if (inet_pton(AF_INET, ipStr.c_str(), &v4) == 1) {
    // The ten bytes before these are zero from the initialiser, which gives the mapped form that
    // Lookup recognises.
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
  } else if (inet_pton(AF_INET6, ipStr.c_str(), ip.data()) != 1) {
    return base::Errorf("invalid IP address %q", ipStr);
  }
  // An address that the database lacks leaves g at its defaults, so *out then holds an empty
  // GeoData rather than nothing.
  GeoData g;
  if (base::Error err = reader.Lookup(ip, &g)) {
    return base::Errorf("geoIPDB lookup of %q failed: %v", ipStr, err);
  }
  *out = std::move(g);
  return {};
}

}  // namespace norq::analytics
