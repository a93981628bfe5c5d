#pragma once
// The open handles. A handle is an opaque number from a counter, never reused and never a
// descriptor, so a stale or made-up handle is recognised without touching anything.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "D2xxTypes.h"
#include "TtyPort.h"

namespace d2xx_tty {

class HandleRegistry {
public:
    /// Registers an open port under a new handle.
    FT_HANDLE add(std::shared_ptr<Port> port);
    /// The port behind `handle`, or null when it is not an open handle.
    std::shared_ptr<Port> find(FT_HANDLE handle) const;
    /// Unregisters `handle` and hands back its port, or null when it is not an open handle.
    std::shared_ptr<Port> take(FT_HANDLE handle);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    // Above any int, so a descriptor passed by mistake is never a valid handle.
    std::uintptr_t m_next = std::uintptr_t{0x80000000u};
    std::map<std::uintptr_t, std::shared_ptr<Port>> m_ports;
};

/// The registry behind the exported operations.
HandleRegistry& registry();

}  // namespace d2xx_tty
