#include "encoding/gob/type_id.h"

namespace norq::encoding::gob {

std::string_view BasicTypeName(TypeId id) {
  switch (id) {
    case kTBool:
      return "bool";
    case kTInt:
      return "int";
    case kTUint:
      return "uint";
    case kTFloat:
      return "float";
    case kTBytes:
      return "bytes";
    case kTString:
      return "string";
    case kTComplex:
      return "complex";
    case kTInterface:
      return "interface";
    default:
      return "";
  }
}

}  // namespace norq::encoding::gob
