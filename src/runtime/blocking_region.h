// BlockingRegion: marks a stretch in which the calling thread waits on a
// peer (a socket poll, a name lookup) rather than working. A scheduler that
// owns the thread is told, and lets another thread carry on the work the
// waiting one held meanwhile, much as Go's scheduler hands a processor on
// when a goroutine enters a system call. Every wait on the network that can
// run under an RPC handler sits in one, so that a handler's wait never holds
// up the other connections and requests of its thread.
//
// Thread-safety: the hooks belong to the thread that set them; a region is
// made and ended on one thread. Nested regions report only the outermost.
#pragma once

namespace norq::runtime {

class BlockingHooks {
 public:
  virtual void EnterBlocking() = 0;
  virtual void LeaveBlocking() = 0;

 protected:
  ~BlockingHooks() = default;
};

// Sets (nullptr: clears) the hooks of the calling thread.
void SetThreadBlockingHooks(BlockingHooks* hooks);

// Whether the calling thread is inside a region.
bool InBlockingRegion();

class BlockingRegion {
 public:
  BlockingRegion();
  ~BlockingRegion();
  BlockingRegion(const BlockingRegion&) = delete;
  BlockingRegion& operator=(const BlockingRegion&) = delete;

 private:
  BlockingHooks* hooks_;
};

}  // namespace norq::runtime
