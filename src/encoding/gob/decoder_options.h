// Limits a Decoder applies to its input, so that a hostile or broken peer
// gets an error instead of making the process allocate without bound or
// recurse without end.
//
// Thread-safety: a plain value.
#pragma once

#include <cstddef>

namespace norq::encoding::gob {

// Go's own cap is 8 GiB; a control-plane message never comes near 64 MiB.
inline constexpr size_t kDefaultMaxMessageSize = size_t{64} << 20;
// Elements of all the slices, arrays and maps of one value together. Each
// element costs the sender at least a byte but the receiver its full size,
// so this, not the message size, is what bounds the memory one value takes.
inline constexpr size_t kDefaultMaxElements = size_t{1} << 20;
// Type definitions one stream may make.
inline constexpr size_t kDefaultMaxTypes = 10000;
// Bytes the type definitions of one stream may take, as they are held: a
// stream keeps every definition for its whole life, and a peer could make
// max_types of them with max_fields long-named fields each long before it
// sent a value. A gateway describes a handful of small records, well under
// 4 KiB in all.
inline constexpr size_t kDefaultMaxTypeBytes = size_t{64} << 10;
// Fields of one record description.
inline constexpr size_t kDefaultMaxFields = 4096;
// Records, collections and interface values nested in one another.
inline constexpr int kDefaultMaxDepth = 200;

struct DecoderOptions {
  size_t max_message_size = kDefaultMaxMessageSize;
  size_t max_elements = kDefaultMaxElements;
  size_t max_types = kDefaultMaxTypes;
  size_t max_type_bytes = kDefaultMaxTypeBytes;
  size_t max_fields = kDefaultMaxFields;
  int max_depth = kDefaultMaxDepth;
};

}  // namespace norq::encoding::gob
