// ReturnFreedMemorySoon: hands the memory the allocator keeps free back to
// the system, on a thread of its own, after work that allocated far more
// than it keeps (a cold load of an organisation's documents). glibc keeps
// what such a load frees for later allocations of the same arena, so a
// process that loaded once would otherwise stay at its peak for good.
//
// The caller never waits: the release (a quarter of a second after a
// gigabyte's load) runs beside it. A call made while a release runs asks
// for one more pass after it, so that what the caller freed is released
// too; further calls meanwhile add nothing.
//
// Thread-safety: may be called from any thread at once.
#pragma once

namespace norq::runtime {

void ReturnFreedMemorySoon();

}  // namespace norq::runtime
