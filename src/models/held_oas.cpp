/*
 * Writes an OpenAPI document out once, keeps that JSON compressed, and rebuilds it on request with
 * the current gateway extension in place. Hold notes the byte range of the extension's value
 * before compressing the text. WithVorlExtension copies the holder and writes only the new
 * extension's JSON, which MarshalJSON splices over that range after uncompressing. An error met
 * while holding or changing a document is stored and comes out of MarshalJSON.
 */
#include "models/held_oas.h"

#include <zlib.h>

#include <string_view>
#include <utility>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "encoding/json/object_members.h"
#include "gateway/apidef/oas/oas.h"

namespace norq::models {

namespace {

using gateway::apidef::oas::XVorlAPIGateway;

// The extension's value as the document's writer writes it in its place.
base::Error WriteExtension(const std::shared_ptr<const XVorlAPIGateway>& ext, std::string* out) {
  const auto typed = reflect::Ptr<XVorlAPIGateway>(std::const_pointer_cast<XVorlAPIGateway>(ext));
  out->clear();
  return encoding::json::AppendValue(out, reflect::TypeOf<reflect::Ptr<XVorlAPIGateway>>(), &typed);
}

// The fastest level: a document is compressed once per load on the road
// of a cold answer, and JSON shrinks several times over even so.
constexpr int kCompressionLevel = 1;

base::Error Compress(std::string_view text, std::string* out) {
  // compressBound gives the worst-case length, so the buffer cannot be too small. compress2 then
  // sets size to the length really used, and the spare room is given back below.
  uLongf size = compressBound(text.size());
  out->resize(size);
  int rc = compress2(reinterpret_cast<Bytef*>(out->data()), &size,
                     reinterpret_cast<const Bytef*>(text.data()), text.size(), kCompressionLevel);
  if (rc != Z_OK) return base::Errorf("compressing a held OpenAPI document: zlib error %d", rc);
  out->resize(size);
  out->shrink_to_fit();
  return {};
}

base::Error Uncompress(std::string_view data, size_t size, std::string* out) {
  out->resize(size);
  uLongf written = size;
  int rc = uncompress(reinterpret_cast<Bytef*>(out->data()), &written,
                      reinterpret_cast<const Bytef*>(data.data()), data.size());
  // The length is checked as well, since a shorter result would leave zero bytes at the end of
  // out.
  if (rc != Z_OK || written != size) {
    return base::Errorf("reading a held OpenAPI document: zlib error %d", rc);
  }
  return {};
}

}  // namespace

std::shared_ptr<const HeldOASDocument> HeldOASDocument::Hold(gateway::apidef::oas::OAS doc) {
  std::shared_ptr<HeldOASDocument> held(new HeldOASDocument());
  reflect::Ptr<XVorlAPIGateway> ext = doc.GetVorlExtension();
  std::string text;
  held->err_ = doc.MarshalJSON(&text);
  if (!held->err_ && ext) {
    // The writer writes the top level's keys once each, so the first
    // member of that key is the extension.
    encoding::json::ObjectMembers members(text);
    std::string_view key, value;
    while (members.Next(&key, &value)) {
      if (key != gateway::apidef::oas::ExtensionVorlAPIGateway) continue;
      held->ext_ = ext.Shared();
      // value is a view into text, so the pointer difference is an offset in the uncompressed
      // JSON. In {"x":12} the value of x would run from 5 up to, not including, 7.
      held->extBegin_ = size_t(value.data() - text.data());
      held->extEnd_ = held->extBegin_ + value.size();
      break;
    }
  }
  auto compressed = std::make_shared<std::string>();
  if (!held->err_) held->err_ = Compress(text, compressed.get());
  held->size_ = text.size();
  held->text_ = std::move(compressed);
  return held;
}

std::shared_ptr<const HeldOASDocument> HeldOASDocument::WithVorlExtension(
    std::shared_ptr<const XVorlAPIGateway> ext) const {
  // The copied offsets stay right through repeated changes, because they refer to the shared text,
  // which is never rewritten.
  std::shared_ptr<HeldOASDocument> changed(new HeldOASDocument(*this));
  changed->ext_ = std::move(ext);
  changed->extChanged_ = true;
  if (!changed->err_) changed->err_ = WriteExtension(changed->ext_, &changed->extText_);
  return changed;
}

base::Error HeldOASDocument::MarshalJSON(std::string* out) const {
  if (err_) return err_;
  if (base::Error err = Uncompress(*text_, size_, out)) return err;
  // The new value may differ in length: putting 6 bytes over the range 10 to 14 makes the result 2
  // bytes longer.
  if (extChanged_) out->replace(extBegin_, extEnd_ - extBegin_, extText_);
  return {};
}

}  // namespace norq::models
