// Reads a stream from a descriptor to its end and tests it on several cores, framed exactly as
// StreamChecker frames it (the first word starts the continuous test, then whole blocks; a
// trailing part block is not tested), with the same results in the same order.
//
// The stream is read straight into batches of whole blocks. A batch carries the word before its
// first block, so batches are tested independently by a pool of worker threads, and are handed
// back on the reading thread in stream order: the hook and the result callback of each block,
// one block after the other. Memory stays within a fixed number of batch buffers, whatever the
// length of the stream. A small stream, or one thread, is tested on the reading thread alone.
//
// The worker threads, once started, serve every checker of the process until it ends, and their
// buffers are kept for reuse: threads that end and memory given back would cost every other
// thread of the process a TLB flush, more than the tests of a large file take.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "qrngd/fips/stream.h"

namespace fips {

struct ParallelOptions {
  // Worker threads to start at most; 0: one per CPU this process may run on that is idle, two
  // at least. (Workers that an earlier checker of the process started serve this one too.)
  unsigned threads = 0;
  // Blocks per batch: a batch is the unit of work of a thread and of the clock.
  std::size_t batch_blocks = 64;
  // Batch buffers at most, those being tested and the one being read into; 0: as many as keep
  // every thread busy, within kBufferBytes. At least 2.
  std::size_t max_buffers = 0;
  Clock clock = &std::chrono::steady_clock::now;
  // A large regular file is read by the workers, each reading its own batch: the copies from
  // the page cache, as much work as the tests, are then shared out too.
  bool read_files_in_parallel = true;
};

// What all batch buffers together may hold when max_buffers is 0.
inline constexpr std::size_t kBufferBytes = std::size_t{10} << 20;

class ParallelChecker {
 public:
  // Room before a batch's blocks for the word that comes before them.
  static constexpr std::size_t kPrefix = 4;

  // Called for each tested block in stream order on the reading thread, before its result, with
  // the block's kBlockBytes bytes (valid during the call only). Room for a further pass over
  // the blocks that needs them in order.
  using BlockHook = std::function<void(uint64_t index, const unsigned char* block, unsigned mask)>;

  // Called on the reading thread with every byte read, in stream order, the first word and a
  // trailing part block included, before they are tested. For a pass over the whole input.
  using InputHook = std::function<void(const unsigned char* data, std::size_t size)>;

  ParallelChecker(ParallelOptions options, BlockResult on_block, BlockHook hook = nullptr);
  ~ParallelChecker();
  ParallelChecker(const ParallelChecker&) = delete;
  ParallelChecker& operator=(const ParallelChecker&) = delete;

  // Reads fd to its end and tests what it read. Returns 0, or the errno of a read that failed;
  // every block read before the failure has then been tested and reported.
  int Run(int fd);

  const StreamTotals& totals() const { return totals_; }

  // Sets the input hook; before Run only.
  void SetInputHook(InputHook hook) { input_hook_ = std::move(hook); }

  // A batch of blocks on its way through the workers (the engine's own).
  struct Batch;

 private:
  // A batch with its own buffer, for blocks read on this thread.
  Batch* TakeFree();
  // A batch without, for a worker to read into its own (see TestFile).
  Batch* TakeSlot();
  // Hands the blocks read into batch to the tests; last: no more input follows.
  void Submit(Batch* batch, std::size_t blocks, bool last);
  // Hands a range of the file to a worker, to read and test.
  void SubmitRead(Batch* batch, off_t offset, std::size_t want);
  void Start(Batch* batch, bool last);
  // Reports the oldest batches that are done, in order; wait_for_oldest: the oldest at least.
  void DeliverDone(bool wait_for_oldest);
  void Deliver(Batch& batch);
  void DeliverRead(Batch& batch);
  void Drain();
  // Tests a large regular file up to the size it has now, its part block left in part (see
  // file_). False when fd is no such file and nothing was read.
  bool TestFile(int fd, Batch* part);

  ParallelOptions options_;
  BlockResult on_block_;
  BlockHook hook_;
  InputHook input_hook_;
  std::size_t batch_bytes_;
  std::size_t max_buffers_;
  StreamTotals totals_;

  std::vector<std::unique_ptr<Batch>> buffers_;
  std::vector<Batch*> free_;
  std::vector<std::unique_ptr<Batch>> slots_;
  std::vector<Batch*> free_slots_;
  std::deque<Batch*> in_flight_;  // submitted, in stream order; only the reading thread's
  uint32_t previous_word_ = 0;    // the word before the next batch's first block
  bool used_workers_ = false;

  // A file that the workers read.
  int fd_ = -1;
  struct {
    Batch* part = nullptr;  // where a part block at the end goes
    std::size_t part_bytes = 0;
    off_t end = 0;         // the file's offset after the last byte taken
    bool stopped = false;  // a read failed or came short: later batches do not count
    int error = 0;
  } file_;
};

// The CPUs this process may run on (at least 1).
unsigned UsableCpus();

// Of cpus, how many no other runnable thread of the system would want now.
unsigned IdleCpus(unsigned cpus);

}  // namespace fips
