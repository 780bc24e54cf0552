// The conversion frame every section of the gateway extension shares: the
// drop test ShouldOmit, the fill and extract patterns of optional blocks,
// and the logger the model writes through.
//
// fillBlock is the fill of an optional block held by reference: create it
// when absent (a present block is reused, so fields no fill maps survive),
// fill it, and drop it again when ShouldOmit finds it empty. extractBlock
// is its extract twin: an absent block is read as an empty one, so every
// classic field the block maps gets an empty block's value, and the
// extension is left as it was.
//
// Thread-safety: ShouldOmit is replaced only at start-up or in tests,
// before any conversion runs; the helpers touch only what they are given.
#pragma once

#include "gateway/apidef/api_definition.h"
#include "gateway/log/log.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::gateway::apidef::oas {

// Whether an optional part is dropped: by default the deep emptiness test
// IsEmpty, under which a present optional true/false flag is never empty.
using ShouldOmitFunc = bool (*)(const reflect::TypeInfo& type, const void* value);
extern ShouldOmitFunc ShouldOmit;

template <class T>
bool shouldOmit(const T& v) {
  return ShouldOmit(reflect::TypeOf<T>(), &v);
}

// fill(T&) runs on the block, created when absent; the block is reset when
// it ends empty.
template <class T, class F>
void fillBlock(reflect::Ptr<T>& block, F&& fill) {
  if (!block) block.Allocate();
  fill(*block);
  if (shouldOmit(block)) block.reset();
}

// extract(const T&) runs on the block, or on an empty one when it is
// absent.
template <class T, class F>
void extractBlock(const reflect::Ptr<T>& block, F&& extract) {
  if (block) {
    extract(static_cast<const T&>(*block));
    return;
  }
  const T empty{};
  extract(empty);
}

// The gateway module's logger, through which conversions report what they
// cannot convert.
inline ::norq::logger::Logger& log() { return gateway::log::log(); }

}  // namespace norq::gateway::apidef::oas
