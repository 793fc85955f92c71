// Blocks of bytes handed from one thread that fills them to another that drains them, in order,
// with a fixed number of buffers, so that memory stays bounded however many bytes pass.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace payload {

// A buffer of a fixed capacity and the count of its bytes in use.
struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
};

// Thrown to the filling thread when the draining one has stopped (its sink failed): the filler
// unwinds and ends without a result.
class QueueCancelled : public std::exception {
   public:
    const char* what() const noexcept override { return "the block queue was cancelled"; }
};

class BlockQueue {
   public:
    // At most `blocks` buffers of `blockSize` bytes each exist at once.
    BlockQueue(std::size_t blocks, std::size_t blockSize);
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    std::size_t blockSize() const { return blockSize_; }

    // Filling side. An empty buffer: a recycled one, a new one while fewer than `blocks` exist, or
    // else the next one recycled, waited for. Throws QueueCancelled once cancel() was called.
    Block takeEmpty();
    // Queues a filled block for the draining side; throws QueueCancelled once cancel() was called.
    void push(Block filled);
    // No more blocks will come; `error`, when set, is rethrown to the draining side after the
    // blocks pushed before it.
    void finish(std::exception_ptr error = nullptr);

    // Draining side. The next block, waited for; nullopt after the last one; rethrows the error
    // that finish() was given.
    std::optional<Block> pop();
    // Returns a drained buffer for the filling side to use again.
    void recycle(Block drained);
    // The draining side stops: the filling side's waits end with QueueCancelled.
    void cancel();

   private:
    const std::size_t maxBlocks_;
    const std::size_t blockSize_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t created_ = 0;
    std::vector<Block> empty_;
    std::deque<Block> filled_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
};

}  // namespace payload
