#include "encoding/gob/stream_reader.h"

#include <fmt/format.h>

#include "encoding/gob/errors.h"

namespace norq::encoding::gob {

namespace {
// Consumed bytes are dropped from the front of the buffer once they are
// this many and at least half of it.
constexpr size_t kCompactAt = 64 * 1024;

// Reads the byte count at the front of in; ErrNeedMore while it is cut short.
base::Error ReadCount(std::string_view in, size_t& header, uint64_t& count) {
  if (in.empty()) return ErrNeedMore();
  auto b = static_cast<uint8_t>(in[0]);
  size_t n = b < 0x80 ? 0 : static_cast<size_t>(-static_cast<int8_t>(b));
  if (n > 8) return ErrBadUint();
  if (in.size() < n + 1) return ErrNeedMore();
  ByteReader r(in);
  if (auto err = r.ReadUint(count)) return err;
  header = n + 1;
  return {};
}

// The memory a kept definition takes, near enough: its record, its name
// and its fields with theirs.
size_t HeldBytes(const WireType& wire) {
  size_t bytes = sizeof(WireType) + wire.name.size();
  for (const FieldType& f : wire.fields) bytes += sizeof(FieldType) + f.name.size();
  return bytes;
}
}  // namespace

base::Error StreamReader::Lacking(size_t bytes) {
  wanted_ = bytes;
  return ErrNeedMore();
}

base::Error StreamReader::Begin() {
  next_ = pos_;
  cur_ = ByteReader(std::string_view());
  attempt_types_.clear();
  std::string_view rest = std::string_view(in_).substr(pos_);
  size_t header = 0;
  uint64_t count = 0;
  auto err = ReadCount(rest, header, count);
  if (err) return base::Is(err, ErrNeedMore()) ? Lacking(1) : base::Error();
  // An oversized count is RecvMessage's to report.
  if (count <= options_.max_message_size && count > rest.size() - header) {
    return Lacking(count - (rest.size() - header));
  }
  return {};
}

void StreamReader::Commit() {
  last_consumed_ = next_ - pos_;
  pos_ = next_;
  attempt_types_.clear();
  if (pos_ == in_.size()) {
    in_.clear();
    pos_ = next_ = 0;
  } else if (pos_ >= kCompactAt && pos_ * 2 >= in_.size()) {
    in_.erase(0, pos_);
    pos_ = next_ = 0;
  }
}

void StreamReader::Rollback() {
  next_ = pos_;
  if (!attempt_types_.empty()) {
    for (TypeId id : attempt_types_) {
      auto it = types_.find(id);
      type_bytes_ -= HeldBytes(it->second);
      types_.erase(it);
    }
    attempt_types_.clear();
    ++generation_;
  }
}

base::Error StreamReader::RecvMessage() {
  std::string_view rest = std::string_view(in_).substr(next_);
  size_t header = 0;
  uint64_t count = 0;
  if (auto err = ReadCount(rest, header, count)) {
    return base::Is(err, ErrNeedMore()) ? Lacking(1) : err;
  }
  if (count > options_.max_message_size) {
    return base::Wrap(fmt::format("gob: invalid message length {}: exceeds the limit of {} bytes",
                                  count, options_.max_message_size),
                      {ErrMessageTooLarge()});
  }
  if (count > rest.size() - header) return Lacking(count - (rest.size() - header));
  size_t start = next_ + header;
  cur_ = ByteReader(std::string_view(in_).substr(start, count));
  next_ = start + count;
  return {};
}

base::Error StreamReader::RecvType(TypeId id) {
  if (id < kFirstUserId || types_.contains(id)) return base::New("gob: duplicate type received");
  if (types_.size() >= options_.max_types) {
    return base::New(fmt::format("gob: stream defines more than {} types", options_.max_types));
  }
  WireType wire;
  if (auto err = ReadWireType(cur_, wire, options_.max_fields)) return err;
  const size_t bytes = HeldBytes(wire);
  // type_bytes_ never exceeds the bound, so the difference cannot wrap.
  if (bytes > options_.max_type_bytes - type_bytes_) {
    return base::New(fmt::format("gob: type definitions of the stream take more than {} bytes",
                                 options_.max_type_bytes));
  }
  type_bytes_ += bytes;
  types_.emplace(id, std::move(wire));
  attempt_types_.push_back(id);
  return {};
}

base::Error StreamReader::NextTypeId(bool in_interface, TypeId& id) {
  for (;;) {
    if (cur_.Empty()) {
      if (auto err = RecvMessage()) return err;
      continue;
    }
    int64_t v = 0;
    if (auto err = cur_.ReadInt(v)) return err;
    if (v >= 0) {
      id = v;
      return {};
    }
    if (v < -int64_t{INT32_MAX}) return base::New("gob: bad data: type id out of range");
    if (auto err = RecvType(-v)) return err;
    if (!cur_.Empty()) {
      if (!in_interface) return base::New("gob: extra data in buffer");
      uint64_t ignored = 0;
      if (auto err = cur_.ReadUint(ignored)) return err;
    }
  }
}

const WireType* StreamReader::Wire(TypeId id) const {
  auto it = types_.find(id);
  return it == types_.end() ? nullptr : &it->second;
}

}  // namespace norq::encoding::gob
