/*
 * Turns a CLUSTER SLOTS reply into a list of distinct master addresses and a table that maps each
 * slot to an index in that list, with -1 for a slot nobody serves. Parsing fills a local layout,
 * so a malformed reply leaves the caller's untouched.
 */
#include "redis/cluster_layout.h"

#include <algorithm>

#include "redis/stream.h"

namespace norq::redis {

namespace {

const std::string kNoAddr;

base::Error Malformed() { return base::New("redis: malformed CLUSTER SLOTS reply"); }

}  // namespace

base::Error ClusterLayout::FromSlotsReply(const Reply& reply, const std::string& from_addr,
                                          ClusterLayout* out) {
  if (!reply.IsArray()) return Malformed();
  std::string from_host, from_port;
  SplitHostPort(from_addr, &from_host, &from_port);
  ClusterLayout layout;
  for (const Reply& range : reply.elements) {
    if (!range.IsArray() || range.elements.size() < 3) return Malformed();
    const Reply& lo = range.elements[0];
    const Reply& hi = range.elements[1];
    const Reply& master = range.elements[2];
    // These bounds keep the table writes below in range: slots run from 0 to 16383.
    if (lo.type != Reply::Type::kInteger || hi.type != Reply::Type::kInteger || lo.integer < 0 ||
        hi.integer >= kClusterSlots || lo.integer > hi.integer || !master.IsArray() ||
        master.elements.size() < 2 || master.elements[1].type != Reply::Type::kInteger) {
      return Malformed();
    }
    std::string host = master.elements[0].str;
    if (host.empty() || host == "?") host = from_host;
    const std::string port = std::to_string(master.elements[1].integer);
    const std::string addr =
        host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
    auto it = std::find(layout.masters_.begin(), layout.masters_.end(), addr);
    // Taken before push_back, which may invalidate it. For a new address the distance equals the
    // list's size, its future position: with two masters known, the third gets index 2.
    int16_t index = static_cast<int16_t>(it - layout.masters_.begin());
    if (it == layout.masters_.end()) layout.masters_.push_back(addr);
    for (int64_t s = lo.integer; s <= hi.integer; ++s) layout.slot_master_[s] = index;
  }
  *out = std::move(layout);
  return base::Error();
}

// The reference points into this layout or at kNoAddr, so it must not outlive the layout.
const std::string& ClusterLayout::MasterOf(int slot) const {
  if (slot < 0 || slot >= kClusterSlots) return kNoAddr;
  int16_t i = slot_master_[slot];
  return i < 0 ? kNoAddr : masters_[i];
}

}  // namespace norq::redis
