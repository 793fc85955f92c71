/*
 * Streams the JRE archive's bytes through a worker thread. The worker reads a range of a file,
 * applies unscramblePayloadBytes when the source is marked scrambled, inflates gzip members or
 * copies the bytes unchanged, and fills a pool of kBlockCount blocks. Blocks move between the
 * shared State's free and filled queues under one SRW lock, and one condition variable is woken on
 * each change. The consumer takes filled blocks in order through next or read and gives each one
 * back on its following call. The destructor sets stopping and waits for the worker, and failed
 * reports damage only once the worker has finished.
 */
#include "jre/inflated_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "base/log.h"
#include "holders.h"
#include "setup/included_files.h"

namespace qdr {

namespace {

// Big enough that a block of small files costs one hand-over, few enough to bound the memory.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kBlockCount = 4;
constexpr DWORD kInputSize = 1 << 18;

struct Block {
    std::vector<char> bytes = std::vector<char>(kBlockSize);
    std::size_t size = 0;
};

// The source's bytes in order, never beyond its range.
class SourceReader {
   public:
    explicit SourceReader(const JreArchiveSource& source) : source_(source), left_(source.length) {}

    // Up to `size` bytes; 0 at the end of the range or of the file, and after a failure.
    DWORD read(unsigned char* into, DWORD size) {
        if (failed_) return 0;
        if (!positioned_) {
            LARGE_INTEGER offset;
            offset.QuadPart = source_.offset;
            positioned_ = true;
            // Seeks to the range's start on the first read only.
            if (!SetFilePointerEx(source_.file, offset, nullptr, FILE_BEGIN)) return fail();
        }
        // A negative left_ means no limit, as wholeFileSource gives with -1. Otherwise each read
        // is capped by what is left, so with 10 bytes left a request of 262144 reads 10 and the
        // next call returns 0.
        const DWORD wanted = left_ >= 0 ? static_cast<DWORD>(std::min<long long>(size, left_)) : size;
        if (wanted == 0) return 0;
        DWORD got = 0;
        if (!ReadFile(source_.file, into, wanted, &got, nullptr)) return fail();
        if (source_.scrambled) unscramblePayloadBytes(into, got);
        if (left_ >= 0) left_ -= got;
        return got;
    }

    bool failed() const { return failed_; }

   private:
    DWORD fail() {
        logError(L"Could not read the JRE archive (%d)", static_cast<int>(GetLastError()));
        failed_ = true;
        return 0;
    }

    JreArchiveSource source_;
    long long left_;
    bool positioned_ = false;
    bool failed_ = false;
};

}  // namespace

struct InflatedArchive::State {
    explicit State(const JreArchiveSource& archive) : source(archive), blocks(kBlockCount) {
        for (Block& block : blocks) free.push_back(&block);
    }

    JreArchiveSource source;
    // Sized once and never resized, so the Block pointers in free, filled and current stay valid.
    std::vector<Block> blocks;
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::deque<Block*> free;
    std::deque<Block*> filled;
    bool finished = false;
    bool damaged = false;
    bool stopping = false;
    qdr::UniqueHandle thread;
    // The reader's side.
    Block* current = nullptr;
    // current and taken are touched only by the consumer in next, outside the lock; the worker
    // never uses them.
    std::size_t taken = 0;

    // A block to fill; nullptr once the reader has stopped.
    Block* emptyBlock() {
        AcquireSRWLockExclusive(&lock);
        while (free.empty() && !stopping) SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        // Returns nullptr as soon as stopping is set, even if a block is free, which ends the
        // worker's filling.
        Block* block = stopping ? nullptr : free.front();
        if (block) free.pop_front();
        ReleaseSRWLockExclusive(&lock);
        if (block) block->size = 0;
        return block;
    }

    void handOver(Block* block) {
        AcquireSRWLockExclusive(&lock);
        filled.push_back(block);
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }

    void finish(bool intact) {
        AcquireSRWLockExclusive(&lock);
        finished = true;
        damaged = !intact;
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }
};

namespace {

using State = InflatedArchive::State;

// Fills blocks with what the source gives and hands each over when full.
class Inflater {
   public:
    explicit Inflater(State& state) : state_(state), reader_(state.source), input_(kInputSize) {}

    // True when the bytes ended regularly or the reader stopped first.
    bool run() {
        available_ = reader_.read(input_.data(), kInputSize);
        next_ = input_.data();
        const bool gzip = startsAsGzip();
        const bool intact = gzip ? inflateMembers() : copyAll();
        // The last, partly filled block is handed over too; an empty one is not.
        if (block_ && block_->size > 0) state_.handOver(block_);
        // A read failure marks the result damaged even when the bytes seen so far inflated
        // cleanly.
        return intact && !reader_.failed();
    }

   private:
    // Room in the current block; false once the reader has stopped.
    bool room() {
        // A full block is handed over before waiting for an empty one, so the consumer can drain
        // it in the meantime.
        if (block_ && block_->size < kBlockSize) return true;
        if (block_) state_.handOver(block_);
        block_ = state_.emptyBlock();
        return block_ != nullptr;
    }

    // At least `count` unread input bytes when the source has them.
    void refill(DWORD count) {
        if (available_ >= count) return;
        // Moves the unread bytes to the front so the room after them is contiguous; stops short
        // when the source has no more.
        memmove(input_.data(), next_, available_);
        next_ = input_.data();
        while (available_ < count) {
            const DWORD got = reader_.read(input_.data() + available_, kInputSize - available_);
            if (got == 0) return;
            available_ += got;
        }
    }

    bool startsAsGzip() {
        refill(2);
        return available_ >= 2 && next_[0] == 0x1f && next_[1] == 0x8b;
    }

    bool copyAll() {
        while (available_ > 0) {
            if (!room()) return true;
            const std::size_t count = std::min<std::size_t>(available_, kBlockSize - block_->size);
            memcpy(block_->bytes.data() + block_->size, next_, count);
            block_->size += count;
            next_ += count;
            available_ -= static_cast<DWORD>(count);
            refill(1);
        }
        return true;
    }

    bool inflateMembers() {
        z_stream stream{};
        // Window bits of 15 plus 16 make zlib expect a gzip header and trailer around the deflate
        // data.
        if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
        const qdr::ScopeExit end([&stream] { inflateEnd(&stream); });
        for (;;) {
            refill(1);
            // A member cut short: the source ended before its end.
            if (available_ == 0) return false;
            if (!room()) return true;
            stream.next_in = next_;
            stream.avail_in = available_;
            stream.next_out = reinterpret_cast<Bytef*>(block_->bytes.data() + block_->size);
            stream.avail_out = static_cast<uInt>(kBlockSize - block_->size);
            // Z_BUF_ERROR only means no progress was possible this round, so it is not treated as
            // an error: the loop refills the input or starts a fresh block and calls again.
            const int result = inflate(&stream, Z_NO_FLUSH);
            // avail_out tells how much of the block is still unwritten, which gives the block's
            // size; next_ and available_ resume where inflate stopped reading.
            block_->size = kBlockSize - stream.avail_out;
            next_ = stream.next_in;
            available_ = stream.avail_in;
            if (result == Z_STREAM_END) {
                // Another member follows only where one starts; anything else after the last is ignored.
                if (!startsAsGzip()) return true;
                // inflateReset keeps the gzip window setting, so the next member's header is
                // parsed.
                inflateReset(&stream);
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return false;
            }
        }
    }

    State& state_;
    SourceReader reader_;
    std::vector<unsigned char> input_;
    unsigned char* next_ = nullptr;
    DWORD available_ = 0;
    Block* block_ = nullptr;
};

DWORD WINAPI inflateArchive(void* parameter) {
    State& state = *static_cast<State*>(parameter);
    state.finish(Inflater(state).run());
    return 0;
}

}  // namespace

JreArchiveSource wholeFileSource(HANDLE file) { return {file, 0, -1, false}; }

JreArchiveSource includedFileSource(HANDLE payloadFile, long long offset, long long length) {
    // A negative length becomes 0, an empty range, and is never taken as the unbounded -1.
    return {payloadFile, offset, std::max(length, 0LL), true};
}

InflatedArchive::InflatedArchive(const JreArchiveSource& source) : state_(std::make_unique<State>(source)) {
    state_->thread.reset(CreateThread(nullptr, 0, inflateArchive, state_.get(), 0, nullptr));
    // The worker gets the heap-held State, whose address stays fixed. If the thread cannot start,
    // finish(false) makes next return empty at once and failed report true.
    if (state_->thread) return;
    logError(L"Could not start inflating the JRE archive (%d)", static_cast<int>(GetLastError()));
    state_->finish(false);
}

InflatedArchive::~InflatedArchive() {
    AcquireSRWLockExclusive(&state_->lock);
    state_->stopping = true;
    ReleaseSRWLockExclusive(&state_->lock);
    WakeAllConditionVariable(&state_->changed);
    // The State is freed only after the worker has ended; stopping wakes it from emptyBlock, and
    // room then ends its run.
    if (state_->thread) WaitForSingleObject(state_->thread.get(), INFINITE);
}

std::string_view InflatedArchive::next(std::size_t most) {
    State& state = *state_;
    while (!state.current || state.taken == state.current->size) {
        AcquireSRWLockExclusive(&state.lock);
        // The view handed out last is done with now.
        if (state.current) state.free.push_back(std::exchange(state.current, nullptr));
        // Woken so that a worker waiting in emptyBlock sees the returned block.
        WakeAllConditionVariable(&state.changed);
        while (state.filled.empty() && !state.finished)
            SleepConditionVariableSRW(&state.changed, &state.lock, INFINITE, 0);
        if (!state.filled.empty()) {
            state.current = state.filled.front();
            state.filled.pop_front();
            state.taken = 0;
        }
        ReleaseSRWLockExclusive(&state.lock);
        // An empty view comes only when the worker has finished and no filled block remains. A
        // returned view stays valid until the next call gives its block back.
        if (!state.current) return {};
    }
    // Example: with most at 100 and 76 bytes left in the block, 76 are returned, and the next call
    // moves on to the following block.
    const std::size_t count = std::min(most, state.current->size - state.taken);
    const std::string_view piece(state.current->bytes.data() + state.taken, count);
    state.taken += count;
    position_ += static_cast<long long>(count);
    return piece;
}

std::size_t InflatedArchive::read(void* into, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        const std::string_view piece = next(count - copied);
        // An empty piece means the end of the bytes, so fewer than count bytes are copied only at
        // the end or after damage.
        if (piece.empty()) break;
        memcpy(static_cast<char*>(into) + copied, piece.data(), piece.size());
        copied += piece.size();
    }
    return copied;
}

bool InflatedArchive::failed() {
    AcquireSRWLockExclusive(&state_->lock);
    // False while the worker still runs, even if it will end damaged.
    const bool damaged = state_->finished && state_->damaged;
    ReleaseSRWLockExclusive(&state_->lock);
    return damaged;
}

}  // namespace qdr
