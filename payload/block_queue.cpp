/*
 * Passes reusable byte blocks from a producer to a consumer: takeEmpty, fill, push; then pop,
 * drain, recycle. At most maxBlocks_ blocks are ever allocated, so takeEmpty blocks until one
 * comes back. finish ends the stream, and cancel makes takeEmpty and push throw. One mutex and
 * condition variable guard all state, and notification happens after unlocking.
 */
#include "block_queue.h"

#include <utility>

namespace payload {

BlockQueue::BlockQueue(std::size_t blocks, std::size_t blockSize) : maxBlocks_(blocks), blockSize_(blockSize) {}

Block BlockQueue::takeEmpty() {
    std::unique_lock lock(mutex_);
    // Waits for cancellation, a recycled block, or room to allocate another.
    changed_.wait(lock, [this] { return cancelled_ || !empty_.empty() || created_ < maxBlocks_; });
    if (cancelled_) throw QueueCancelled();
    if (empty_.empty()) {
        ++created_;
        // Contents are left uninitialised; used starts at 0.
        return Block{std::make_unique_for_overwrite<char[]>(blockSize_), 0};
    }
    Block block = std::move(empty_.back());
    empty_.pop_back();
    // A recycled block still carries its old count.
    block.used = 0;
    return block;
}

void BlockQueue::push(Block filled) {
    {
        const std::lock_guard lock(mutex_);
        if (cancelled_) throw QueueCancelled();
        filled_.push_back(std::move(filled));
    }
    changed_.notify_all();
}

void BlockQueue::finish(std::exception_ptr error) {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = std::move(error);
    }
    changed_.notify_all();
}

std::optional<Block> BlockQueue::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !filled_.empty() || finished_; });
    // Finished and drained: any error from finish is rethrown only after every filled block is
    // delivered.
    if (filled_.empty()) {
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }
    Block block = std::move(filled_.front());
    filled_.pop_front();
    return block;
}

void BlockQueue::recycle(Block drained) {
    {
        const std::lock_guard lock(mutex_);
        empty_.push_back(std::move(drained));
    }
    changed_.notify_all();
}

void BlockQueue::cancel() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

}  // namespace payload
