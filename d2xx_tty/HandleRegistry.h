#pragma once
// The open handles. A handle is an opaque number from a counter, never reused and never a
// descriptor, so a stale or made-up handle is recognised without touching anything. Each
// open port lives in one of a fixed set of slots, which the handle's number names: a call
// reaches its port through no lock but the slot's own, which is the port's lock, so that
// calls on one handle run one at a time and calls on different handles do not wait for
// each other.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "D2xxTypes.h"
#include "TtyPort.h"

namespace d2xx_tty {

class HandleRegistry {
public:
    /// How many handles can be open at once.
    static constexpr std::size_t kSlots = 64;

    HandleRegistry() = default;
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    /// Registers an open port under a new handle and takes it over; null, with `port` left
    /// as it was, when every slot is taken.
    FT_HANDLE add(Port& port);

    /// Runs `use` on the port behind `handle` with the port locked, and returns its status;
    /// FT_INVALID_HANDLE, without running it, when `handle` is not open.
    template <typename Use>
    FT_STATUS with(FT_HANDLE handle, Use use) {
        Slot* slot = slotOf(handle);
        if (slot == nullptr) return FT_INVALID_HANDLE;
        std::lock_guard lock(slot->mutex);
        if (slot->handle != reinterpret_cast<std::uintptr_t>(handle)) return FT_INVALID_HANDLE;
        return use(slot->port);
    }

    /// Like with(), and unregisters the handle afterwards; `use` must leave the port closed.
    template <typename Use>
    FT_STATUS remove(FT_HANDLE handle, Use use) {
        Slot* slot = slotOf(handle);
        if (slot == nullptr) return FT_INVALID_HANDLE;
        FT_STATUS status = FT_OK;
        {
            std::lock_guard lock(slot->mutex);
            if (slot->handle != reinterpret_cast<std::uintptr_t>(handle)) return FT_INVALID_HANDLE;
            slot->handle = 0;
            status = use(slot->port);
            slot->port = Port();
        }
        slot->taken.store(false, std::memory_order_release);
        return status;
    }

private:
    struct Slot {
        std::mutex mutex;
        std::uintptr_t handle = 0;  ///< the open handle living here; 0 when none
        Port port;
        std::atomic<bool> taken{false};  ///< claimed by an open handle, or by add() filling it
    };

    // The slot a handle's number names, or null for a number no handle ever has.
    Slot* slotOf(FT_HANDLE handle);

    std::array<Slot, kSlots> m_slots;
    std::atomic<std::uintptr_t> m_serial{0};
};

/// The registry behind the exported operations.
HandleRegistry& registry();

}  // namespace d2xx_tty
