#include "encoding/flate/deflater.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "encoding/flate/raw_window.h"
#include "runtime/parallel_for.h"

namespace norq::encoding::flate {

namespace {
constexpr int kMemLevel = 8;
constexpr size_t kOutChunk = 16 * 1024;
constexpr size_t kMinOutChunk = 256;
// What a raw stream's back-references reach.
constexpr size_t kWindow = size_t{1} << 15;
}  // namespace

Deflater::Deflater(int level) : level_(level) {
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
  if (in.size() >= 2 * kPieceBytes && runtime::Scheduler::Default().Processors() > 1 &&
      !init_err_ && !closed_)
    return WriteInPieces(in, out);
  // zlib counts input in 32 bits.
  constexpr size_t kMaxStep = size_t{1} << 30;
  while (!in.empty()) {
    size_t n = std::min(in.size(), kMaxStep);
    if (auto err = Run(in.substr(0, n), Z_NO_FLUSH, out)) return err;
    in.remove_prefix(n);
  }
  return {};
}

base::Error Deflater::WriteInPieces(std::string_view in, std::string& out) {
  const size_t n = (in.size() + kPieceBytes - 1) / kPieceBytes;
  auto piece = [&](size_t i) { return in.substr(i * kPieceBytes, kPieceBytes); };
  // The first piece goes on from this stream's own window; the others from
  // the input before them, each in a compressor of its own.
  std::vector<std::string> outs(n);
  std::vector<base::Error> errs(n);
  runtime::ParallelFor(runtime::Scheduler::Default(), n, runtime::Scheduler::Default().Processors(),
                       [&](size_t i) {
                         if (i == 0) {
                           errs[0] = Run(piece(0), Z_SYNC_FLUSH, outs[0]);
                           return;
                         }
                         Deflater d(level_);
                         errs[i] = d.SetHistory(in.substr(i * kPieceBytes - kWindow, kWindow));
                         if (!errs[i]) errs[i] = d.Run(piece(i), Z_SYNC_FLUSH, outs[i]);
                       });
  for (size_t i = 0; i < n; ++i) {
    if (errs[i]) return errs[i];
  }
  size_t total = out.size();
  for (const std::string& o : outs) total += o.size();
  out.reserve(total);
  for (const std::string& o : outs) out += o;
  // The peer's window now ends with the last piece, and so must this one's.
  if (int rc = deflateReset(&zs_); rc != Z_OK) {
    closed_ = true;
    return base::New(fmt::format("flate: compression failed: zlib error {}", rc));
  }
  return SetHistory(in.substr(in.size() - kWindow));
}

base::Error Deflater::SetHistory(std::string_view history) {
  if (init_err_) return init_err_;
  int rc = deflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(history.data()),
                                static_cast<uInt>(history.size()));
  if (rc != Z_OK) {
    closed_ = true;
    return base::New(fmt::format("flate: compression failed: zlib error {}", rc));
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
