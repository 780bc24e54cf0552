#include "kv/store_config.h"

#include "kv/settings_decoder.h"

namespace norq::kv {

namespace {

base::Error DecodeStores(const JsonValue& v, Stores* out) {
  SettingsDecoder d;
  if (auto err = SettingsDecoder::FromValue(v, "kv.Stores", &d)) return err;
  for (const auto& [name, member] : d.Members()) {
    SettingsDecoder sd;
    if (auto err = SettingsDecoder::FromValue(member, "kv.StoreConfig", &sd)) return err;
    StoreConfig sc;
    if (auto err = sd.String("type", &sc.Type)) return err;
    if (auto err = sd.Bool("required", &sc.Required)) return err;
    sd.Raw("config", &sc.Config);
    out->map[name] = std::move(sc);
  }
  return base::Error();
}

}  // namespace

base::Error Stores::Decode(std::string_view value) {
  size_t start = value.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string_view::npos) return base::Error();
  JsonValue v;
  if (auto err = DecodeWhole(value, &v)) return err;
  return DecodeStores(v, this);
}

base::Error DecodeConfig(const JsonValue& v, Config* out) {
  *out = Config();
  if (v.kind == JsonValue::Kind::kNull) return base::Error();
  SettingsDecoder d;
  if (auto err = SettingsDecoder::FromValue(v, "kv.Config", &d)) return err;
  const JsonValue* stores = d.Member("stores");
  if (stores == nullptr || stores->kind == JsonValue::Kind::kNull) return base::Error();
  out->Stores.emplace();
  return DecodeStores(*stores, &*out->Stores);
}

}  // namespace norq::kv
