#include "HandleRegistry.h"

#include <utility>

namespace d2xx_tty {

namespace {
// Above any int, so a descriptor passed by mistake is never a valid handle. A handle is this
// plus a serial number times the number of slots plus its slot; at a million opens a second
// the 64-bit serial would last for millennia, so no number comes back.
constexpr std::uintptr_t kFirstHandle = 0x80000000u;
}  // namespace

FT_HANDLE HandleRegistry::add(Port& port) {
    for (std::size_t index = 0; index < kSlots; ++index) {
        Slot& slot = m_slots[index];
        if (slot.taken.exchange(true, std::memory_order_acquire)) continue;
        const std::uintptr_t serial = m_serial.fetch_add(1, std::memory_order_relaxed);
        const std::uintptr_t value = kFirstHandle + serial * kSlots + index;
        std::lock_guard lock(slot.mutex);
        slot.port = std::move(port);
        slot.handle = value;
        return reinterpret_cast<FT_HANDLE>(value);
    }
    return nullptr;
}

HandleRegistry::Slot* HandleRegistry::slotOf(FT_HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kFirstHandle) return nullptr;
    return &m_slots[(value - kFirstHandle) % kSlots];
}

HandleRegistry& registry() {
    static HandleRegistry instance;
    return instance;
}

}  // namespace d2xx_tty
