// TaskStack: the stack allocator of task fibers (task_fiber.h), anonymous
// memory with a guard page below it, so that a task that overruns its
// stack faults at once instead of writing over a neighbour.
//
// Each stack is two mappings to the kernel (the guard page and the rest),
// so the process's limit on mappings (vm.max_map_count, 65530 by default)
// can run out long before memory does. Either failure, of the mapping or of
// the guard page's protection, throws std::bad_alloc with nothing left
// mapped; the scheduler then fails that one task, not the process.
//
// Thread-safety: allocate and deallocate may run on any thread; the mapper
// for tests is read atomically.
#pragma once

#include <boost/context/stack_context.hpp>
#include <cstddef>

namespace norq::runtime {

class TaskStack {
 public:
  // size: the usable bytes, rounded up to whole pages.
  explicit TaskStack(std::size_t size) : size_(size) {}

  boost::context::stack_context allocate();
  void deallocate(boost::context::stack_context& sc) noexcept;

 private:
  std::size_t size_;
};

// The call that maps a stack of the given bytes, as mmap answers it
// (MAP_FAILED with errno set on failure).
using StackMapFunc = void* (*)(std::size_t bytes);
// Replaces that call (nullptr: mmap again), so that a test can make every
// new stack fail the way a process out of mappings sees it.
void SetStackMapForTesting(StackMapFunc map);

}  // namespace norq::runtime
