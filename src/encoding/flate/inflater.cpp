#include "encoding/flate/inflater.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "encoding/flate/raw_window.h"

namespace norq::encoding::flate {

namespace {
constexpr size_t kMinOutStep = 4096;
}  // namespace

Inflater::Inflater() {
  int rc = inflateInit2(&zs_, kRawWindowBits);
  if (rc != Z_OK) {
    init_err_ = base::New(fmt::format("flate: cannot start decompressor: zlib error {}", rc));
  }
}

Inflater::~Inflater() {
  if (!init_err_) inflateEnd(&zs_);
}

base::Error Inflater::Inflate(std::string_view& in, std::string& out, size_t max_out) {
  if (init_err_) return init_err_;
  if (in.empty() || max_out == 0) return {};
  // Output grows in steps sized to the input (as for a well-compressed
  // stream), not to max_out at once: growing out zero-fills it, and a
  // small read would pay for the whole limit. Running out of room only
  // means the caller comes back.
  max_out = std::min<size_t>({max_out, UINT32_MAX, std::max(in.size() * 8, kMinOutStep)});
  if (finished_) return base::New("flate: data after the end of the compressed stream");
  size_t old = out.size();
  out.resize(old + max_out);
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // zlib counts in 32 bits; the caller comes back for the rest.
  zs_.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  zs_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
  zs_.avail_out = static_cast<uInt>(max_out);
  int rc = inflate(&zs_, Z_SYNC_FLUSH);
  out.resize(old + max_out - zs_.avail_out);
  in.remove_prefix(in.size() - zs_.avail_in);
  switch (rc) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible until more input arrives
      return {};
    case Z_STREAM_END:
      finished_ = true;
      return {};
    case Z_DATA_ERROR:
      return base::New(fmt::format("flate: corrupt input: {}", zs_.msg ? zs_.msg : "bad data"));
    default:
      return base::New(fmt::format("flate: decompression failed: zlib error {}", rc));
  }
}

}  // namespace norq::encoding::flate
