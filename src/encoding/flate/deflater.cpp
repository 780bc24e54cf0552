#include "encoding/flate/deflater.h"

#include <fmt/format.h>

#include <algorithm>

#include "encoding/flate/raw_window.h"

namespace norq::encoding::flate {

namespace {
constexpr int kMemLevel = 8;
constexpr size_t kOutChunk = 16 * 1024;
constexpr size_t kMinOutChunk = 256;
}  // namespace

Deflater::Deflater(int level) {
  int rc = deflateInit2(&zs_, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    init_err_ = base::New(fmt::format("flate: cannot start compressor: zlib error {}", rc));
    closed_ = true;
  }
}

Deflater::~Deflater() {
  if (!init_err_) deflateEnd(&zs_);
}

base::Error Deflater::Run(std::string_view in, int flush, std::string& out) {
  if (init_err_) return init_err_;
  if (closed_) return base::New("flate: write to closed compressor");
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs_.avail_in = static_cast<uInt>(in.size());
  // Room for about what this input needs: growing out zero-fills it, which
  // for a small batch would cost more than compressing it. Too little room
  // only means another round.
  const size_t chunk =
      std::clamp(in.size() + in.size() / 4 + kMinOutChunk, kMinOutChunk, kOutChunk);
  for (;;) {
    size_t old = out.size();
    out.resize(old + chunk);
    zs_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    zs_.avail_out = static_cast<uInt>(chunk);
    int rc = deflate(&zs_, flush);
    out.resize(old + chunk - zs_.avail_out);
    if (rc == Z_STREAM_END) return {};
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return base::New(fmt::format("flate: compression failed: zlib error {}", rc));
    }
    // Done once zlib has taken all input and had room to spare for output.
    if (zs_.avail_in == 0 && zs_.avail_out != 0 && flush != Z_FINISH) return {};
  }
}

base::Error Deflater::Write(std::string_view in, std::string& out) {
  // zlib counts input in 32 bits.
  constexpr size_t kMaxStep = size_t{1} << 30;
  while (!in.empty()) {
    size_t n = std::min(in.size(), kMaxStep);
    if (auto err = Run(in.substr(0, n), Z_NO_FLUSH, out)) return err;
    in.remove_prefix(n);
  }
  return {};
}

base::Error Deflater::Flush(std::string& out) { return Run({}, Z_SYNC_FLUSH, out); }

base::Error Deflater::Close(std::string& out) {
  auto err = Run({}, Z_FINISH, out);
  closed_ = true;
  return err;
}

}  // namespace norq::encoding::flate
