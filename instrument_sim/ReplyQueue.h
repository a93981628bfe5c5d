#pragma once
// The answers waiting to be written to the line, streamed ones made a batch at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace instrument_sim {

/// Answers waiting to be written, in order. A streamed answer is turned into bytes one batch
/// at a time as the writer takes them, so a long stream costs no more memory than a short
/// one; with at most kMaxEntries entries the whole queue stays within a few tens of KiB.
class ReplyQueue {
public:
    static constexpr std::size_t kMaxEntries = 64;
    /// The most bytes written to the line at once, by the queue and the background lines alike.
    static constexpr std::size_t kBatchBytes = 4096;

    bool full() const { return m_entries.size() >= kMaxEntries; }
    bool empty() const { return m_offset == m_chunk.size() && m_entries.empty(); }

    void push(std::string bytes);
    /// Queues the numbered lines 1..lineCount (lineCount > 0).
    void pushStream(std::uint32_t lineCount);

    /// The next bytes to write, at most about kBatchBytes; empty when nothing is queued.
    std::string_view front();
    /// Drops the first `count` bytes of front().
    void consume(std::size_t count);
    void clear();

    /// Bytes held in memory right now, queued text plus the current batch.
    std::size_t bufferedBytes() const;

private:
    struct Entry {
        std::string bytes;
        std::uint32_t nextLine = 0;  ///< streams only: 0 for plain bytes
        std::uint32_t lastLine = 0;
    };
    void refill();

    std::deque<Entry> m_entries;
    std::string m_chunk;
    std::size_t m_offset = 0;
};

}  // namespace instrument_sim
