// BlockingRegion: marks a stretch in which the calling thread waits on a
// peer (a socket poll, a name lookup) rather than working. A worker pool
// that owns the thread is told, and lends the thread's place to queued
// work meanwhile, much as Go's scheduler hands a processor on when a
// goroutine enters a system call. Every wait on the network that can run
// under an RPC handler sits in one, so that handlers which each wait less
// than a pool's stall time still do not queue behind a few threads.
//
// Thread-safety: the hooks belong to the thread that set them; a region is
// made and ended on one thread. Nested regions report only the outermost.
#pragma once

namespace norq::base {

class BlockingHooks {
 public:
  virtual void EnterBlocking() = 0;
  virtual void LeaveBlocking() = 0;

 protected:
  ~BlockingHooks() = default;
};

// Sets (nullptr: clears) the hooks of the calling thread.
void SetThreadBlockingHooks(BlockingHooks* hooks);

class BlockingRegion {
 public:
  BlockingRegion();
  ~BlockingRegion();
  BlockingRegion(const BlockingRegion&) = delete;
  BlockingRegion& operator=(const BlockingRegion&) = delete;

 private:
  BlockingHooks* hooks_;
};

}  // namespace norq::base
