/*
 * Gathers queued answers into one chunk that the writer takes piece by piece. push() and
 * pushStream() only append entries; front() and consume() call refill() once the chunk is used up,
 * so numbered lines are formatted late, batch by batch.
 */
#include "ReplyQueue.h"

#include <algorithm>
#include <utility>

#include "NumberedLines.h"

namespace instrument_sim {

void ReplyQueue::push(std::string bytes) {
    if (!bytes.empty()) m_entries.push_back(Entry{std::move(bytes), 0, 0});
}

void ReplyQueue::pushStream(std::uint32_t lineCount) {
    if (lineCount > 0) m_entries.push_back(Entry{{}, 1, lineCount});
}

std::string_view ReplyQueue::front() {
    if (m_offset == m_chunk.size()) refill();
    return std::string_view(m_chunk).substr(m_offset);
}

void ReplyQueue::consume(std::size_t count) {
    if (m_offset == m_chunk.size()) refill();
    m_offset += std::min(count, m_chunk.size() - m_offset);
}

void ReplyQueue::clear() {
    m_entries.clear();
    m_chunk.clear();
    m_offset = 0;
}

std::size_t ReplyQueue::bufferedBytes() const {
    std::size_t total = m_chunk.size() - m_offset;
    for (const Entry& entry : m_entries) total += entry.bytes.size();
    return total;
}

void ReplyQueue::refill() {
    m_chunk.clear();
    m_offset = 0;
    while (!m_entries.empty() && m_chunk.size() < kBatchBytes) {
        Entry& entry = m_entries.front();
        // nextLine 0 marks plain bytes, which are appended whole, so a long text can take the
        // chunk past kBatchBytes.
        if (entry.nextLine == 0) {
            m_chunk.append(entry.bytes);
            m_entries.pop_front();
            continue;
        }
        // The size is tested before each line, so the last one may overrun the batch. A stream
        // with lines left stays at the front for the next refill.
        while (entry.nextLine <= entry.lastLine && m_chunk.size() < kBatchBytes) {
            appendNumberedLine(m_chunk, entry.nextLine++);
        }
        if (entry.nextLine > entry.lastLine) m_entries.pop_front();
    }
}

}  // namespace instrument_sim
