#include "runtime/task_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace norq::runtime {

namespace {

void* MapAnonymous(std::size_t bytes) {
  return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

std::atomic<StackMapFunc> stack_map{MapAnonymous};

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void SetStackMapForTesting(StackMapFunc map) {
  stack_map.store(map != nullptr ? map : MapAnonymous, std::memory_order_relaxed);
}

boost::context::stack_context TaskStack::allocate() {
  const std::size_t page = PageSize();
  const std::size_t bytes = ((size_ + page - 1) / page + 1) * page;
  void* base = stack_map.load(std::memory_order_relaxed)(bytes);
  if (base == MAP_FAILED) throw std::bad_alloc();
  // Protecting the guard page splits the mapping in two, which the kernel
  // refuses once the process holds its limit of mappings: a stack without
  // its guard is given back rather than used.
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, bytes);
    throw std::bad_alloc();
  }
  boost::context::stack_context sc;
  sc.size = bytes;
  sc.sp = static_cast<char*>(base) + bytes;
  return sc;
}

void TaskStack::deallocate(boost::context::stack_context& sc) noexcept {
  munmap(static_cast<char*>(sc.sp) - sc.size, sc.size);
}

}  // namespace norq::runtime
