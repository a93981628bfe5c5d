#include "ReceiveCache.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace d2xx_tty {

void ReceiveCache::watch(int tty) {
    clear();
    m_askSetFirst = false;
    m_readySet.reset();
    const int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return;
    UniqueDescriptor placed(aboveStandardStreams(set));
    if (!placed.holds()) return;
    // A hang-up and an error are always reported; readable is the one event asked for.
    epoll_event watched{};
    watched.events = EPOLLIN;
    if (epoll_ctl(placed.get(), EPOLL_CTL_ADD, tty, &watched) == 0) m_readySet = std::move(placed);
}

void ReceiveCache::release() {
    m_readySet.reset();
    m_askSetFirst = false;
    clear();
}

FT_DWORD ReceiveCache::take(unsigned char* buffer, FT_DWORD count) {
    const auto taken = static_cast<FT_DWORD>(std::min<std::size_t>(count, waiting()));
    if (taken == 0) return 0;
    std::memcpy(buffer, m_bytes.get() + m_begin, taken);
    m_begin += taken;
    if (m_begin == m_end) clear();
    return taken;
}

bool ReceiveCache::setSaysNothingWaits() const {
    epoll_event event{};
    return epoll_wait(m_readySet.get(), &event, 1, 0) == 0;
}

ReceiveCache::Fill ReceiveCache::fillFrom(int tty) {
    // The flag is set only with nothing waiting, and only a fill adds bytes.
    if (m_askSetFirst && setSaysNothingWaits()) return {};
    m_askSetFirst = false;
    if (!m_bytes) m_bytes = std::make_unique_for_overwrite<unsigned char[]>(kCapacity);
    if (m_begin > 0) {
        std::memmove(m_bytes.get(), m_bytes.get() + m_begin, waiting());
        m_end -= m_begin;
        m_begin = 0;
    }
    if (full()) return {};
    ssize_t n = 0;
    do {
        n = read(tty, m_bytes.get() + m_end, kCapacity - m_end);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_end += static_cast<std::size_t>(n);
        return {};
    }
    if (n < 0 && errno == EAGAIN) {
        m_askSetFirst = m_readySet.holds() && waiting() == 0;
        return {};
    }
    return n == 0 ? Fill{FillEnd::EndOfFile, 0} : Fill{FillEnd::Failed, errno};
}

}  // namespace d2xx_tty
