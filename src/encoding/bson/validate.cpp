/*
 * Checks a BSON buffer in two stages: its length prefix must equal the buffer's size, then a
 * recursive walk steps through the elements and descends into documents, arrays and code scopes.
 * The first failure ends the walk and passes up through the outer levels unchanged. Error offsets
 * in the walk count from the start of the outermost buffer.
 */
#include "encoding/bson/validate.h"

#include <bson/bson.h>

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/json/stack_guard.h"

namespace norq::encoding::bson {

const base::Error ErrExceededMaxDepth = base::New("bson: exceeded max depth");

namespace {

base::Error Walk(const uint8_t* data, size_t len, size_t base_off) {
  if (json::StackLow()) return ErrExceededMaxDepth;
  bson_iter_t it;
  if (len < 5 || !bson_iter_init_from_data(&it, data, len)) {
    return base::Errorf("bson: malformed document at offset %d", base_off);
  }
  while (bson_iter_next(&it)) {
    const uint8_t* sub = nullptr;
    uint32_t sub_len = 0;
    switch (bson_iter_type(&it)) {
      case BSON_TYPE_DOCUMENT:
        bson_iter_document(&it, &sub_len, &sub);
        break;
      case BSON_TYPE_ARRAY:
        bson_iter_array(&it, &sub_len, &sub);
        break;
      case BSON_TYPE_CODEWSCOPE: {
        uint32_t code_len = 0;
        bson_iter_codewscope(&it, &code_len, &sub_len, &sub);
        break;
      }
      default:
        continue;
    }
    if (sub == nullptr) {
      return base::Errorf("bson: malformed document at offset %d", base_off + it.off);
    }
    // Adding base_off keeps offsets absolute: a child 20 bytes into a document at 100 is walked
    // with 120.
    if (base::Error err = Walk(sub, sub_len, base_off + size_t(sub - data))) return err;
  }
  // bson_iter_next returns false both at the end and on corrupt data; err_off tells them apart.
  if (it.err_off != 0) {
    return base::Errorf("bson: malformed document at offset %d", base_off + it.err_off);
  }
  return {};
}

}  // namespace

base::Error ValidateDocument(std::string_view data) {
  if (data.size() < 5) return base::New("bson: document too short");
  // Little-endian: bytes 10 01 00 00 give 16 + 256 = 272. Without the uint8_t casts, bytes from
  // 0x80 up would sign-extend where char is signed.
  uint32_t declared = uint32_t(uint8_t(data[0])) | uint32_t(uint8_t(data[1])) << 8 |
                      uint32_t(uint8_t(data[2])) << 16 | uint32_t(uint8_t(data[3])) << 24;
  if (declared != data.size()) {
    return base::Errorf("bson: document length %d does not match the %d bytes given", declared,
                        data.size());
  }
  return Walk(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0);
}

base::Error MalformedValue(uint8_t type) {
  return base::Errorf("bson: malformed %s value", TypeName(type));
}

}  // namespace norq::encoding::bson
