#include "encoding/bson/element_type.h"

namespace norq::encoding::bson {

std::string_view TypeName(uint8_t type) {
  switch (type) {
    case kDouble:
      return "double";
    case kString:
      return "string";
    case kEmbeddedDocument:
      return "embedded document";
    case kArray:
      return "array";
    case kBinary:
      return "binary";
    case kUndefined:
      return "undefined";
    case kObjectID:
      return "objectID";
    case kBoolean:
      return "boolean";
    case kDateTime:
      return "UTC datetime";
    case kNull:
      return "null";
    case kRegex:
      return "regex";
    case kDBPointer:
      return "dbPointer";
    case kJavaScript:
      return "javascript";
    case kSymbol:
      return "symbol";
    case kCodeWithScope:
      return "code with scope";
    case kInt32:
      return "32-bit integer";
    case kTimestamp:
      return "timestamp";
    case kInt64:
      return "64-bit integer";
    case kDecimal128:
      return "128-bit decimal";
    case kMinKey:
      return "min key";
    case kMaxKey:
      return "max key";
    default:
      return "invalid";
  }
}

}  // namespace norq::encoding::bson
