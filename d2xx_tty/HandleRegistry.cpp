#include "HandleRegistry.h"

#include <utility>

namespace d2xx_tty {

FT_HANDLE HandleRegistry::add(std::shared_ptr<Port> port) {
    std::lock_guard lock(m_mutex);
    const std::uintptr_t value = m_next++;
    m_ports.emplace(value, std::move(port));
    return reinterpret_cast<FT_HANDLE>(value);
}

std::shared_ptr<Port> HandleRegistry::find(FT_HANDLE handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m_ports.end() ? nullptr : it->second;
}

std::shared_ptr<Port> HandleRegistry::take(FT_HANDLE handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_ports.end()) return nullptr;
    std::shared_ptr<Port> port = std::move(it->second);
    m_ports.erase(it);
    return port;
}

std::size_t HandleRegistry::size() const {
    std::lock_guard lock(m_mutex);
    return m_ports.size();
}

HandleRegistry& registry() {
    static HandleRegistry instance;
    return instance;
}

}  // namespace d2xx_tty
