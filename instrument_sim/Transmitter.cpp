/*
 * Offers the writer bytes from one source at a time, the interpreter's answers or a batch of
 * numbered lines. next() notes the source in m_lastSource and consume() charges the written bytes
 * to it, so each consume() must follow the next() whose bytes were written.
 */
#include "Transmitter.h"

#include <algorithm>
#include <limits>

#include "NumberedLines.h"
#include "ReplyQueue.h"

namespace instrument_sim {

Transmitter::Transmitter(CommandInterpreter& interpreter, Background background,
                         std::uint32_t bytesPerSecond)
    : m_interpreter(interpreter), m_background(background), m_pacer(bytesPerSecond) {
    m_pacer.restart(Clock::now());
}

std::string_view Transmitter::next(Clock::time_point now) {
    m_lastSource = Source::None;
    // At offset 0 no byte of the batch has gone out, and at its full size all have; in both cases
    // an answer may go first.
    const bool midBatch = m_batchOffset > 0 && m_batchOffset < m_batch.size();
    if (!midBatch && m_interpreter.hasOutput()) {
        m_lastSource = Source::Answer;
        return m_interpreter.pendingOutput();
    }
    if (m_background == Background::None) return {};
    return backgroundBytes(now);
}

void Transmitter::consume(std::size_t count) {
    if (m_lastSource == Source::Answer) {
        m_interpreter.consumeOutput(count);
    } else if (m_lastSource == Source::Background) {
        count = std::min(count, m_batch.size() - m_batchOffset);
        m_batchOffset += count;
        if (m_background == Background::Rate) m_pacer.spend(count);
    }
    // A second consume() without a new next() therefore does nothing.
    m_lastSource = Source::None;
}

std::optional<Transmitter::Clock::duration> Transmitter::waitHint(Clock::time_point now) {
    const bool midBatch = m_batchOffset > 0 && m_batchOffset < m_batch.size();
    if (m_background != Background::Rate || (!midBatch && m_interpreter.hasOutput())) {
        return std::nullopt;
    }
    return m_pacer.timeToNextStep(now);
}

void Transmitter::restart(Clock::time_point now) {
    // m_lineNumber is left alone, so the numbering runs on after a restart instead of going back
    // to 1.
    m_batch.clear();
    m_batchOffset = 0;
    m_pacer.restart(now);
    m_lastSource = Source::None;
}

std::string_view Transmitter::backgroundBytes(Clock::time_point now) {
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    if (m_background == Background::Rate) {
        limit = m_pacer.allowance(now);
        if (limit == 0) return {};
    }
    if (m_batchOffset == m_batch.size()) {
        m_batch.clear();
        m_batchOffset = 0;
        // Whole lines are built until the target is met, so the batch may exceed the allowance;
        // substr() then offers only `limit` bytes, and the rest waits.
        const std::size_t target = std::min(limit, ReplyQueue::kBatchBytes);
        while (m_batch.size() < target) appendNumberedLine(m_batch, m_lineNumber++);
    }
    m_lastSource = Source::Background;
    return std::string_view(m_batch).substr(m_batchOffset, limit);
}

}  // namespace instrument_sim
