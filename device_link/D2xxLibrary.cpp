/*
 * Forwards each D2XX operation through a function pointer in m_table, answering FT_OTHER_ERROR
 * when there is none. resolve loads the library at the first lookup and hands failures to the
 * handler; a table given at construction takes the library's place, so nothing is loaded then.
 * lastOpenReason gives an empty text when the reason cannot be had.
 */
#include "D2xxLibrary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace device_link {

std::string BindFailure::message() const {
    if (operation.empty()) return "Cannot load the D2XX library " + libraryFile + ": " + reason;
    return "The D2XX library " + libraryFile + " has no operation " + operation + ": " + reason;
}

D2xxLibrary::D2xxLibrary(std::string fileName, BindFailureHandler onFailure)
    : m_fileName(std::move(fileName)), m_onFailure(std::move(onFailure)) {}

D2xxLibrary::D2xxLibrary(const D2xxTable& table) : m_table(table), m_fromTable(true) {}

void* D2xxLibrary::resolve(const char* name) {
    if (m_fromTable) return nullptr;
    std::string error;
    // A failed load leaves m_library unloaded, so the next lookup tries again and reports again;
    // its empty operation makes message() speak of the library.
    if (!m_library.isLoaded()) {
        m_library = SharedLibrary::load(m_fileName, error);
        if (!m_library.isLoaded()) {
            if (m_onFailure) m_onFailure(BindFailure{m_fileName, {}, error});
            return nullptr;
        }
        // Optional: a library without it binds as well, and its absence is no failure.
        std::string absent;
        m_table.Velmora_GetLastOpenReason = reinterpret_cast<Velmora_GetLastOpenReason_Fn>(
            m_library.symbol(kLastOpenReasonExport, absent));
    }
    void* address = m_library.symbol(name, error);
    if (address == nullptr && m_onFailure) m_onFailure(BindFailure{m_fileName, name, error});
    return address;
}

void D2xxLibrary::lastOpenReason(std::string& reason) const {
    const Velmora_GetLastOpenReason_Fn ask = m_table.Velmora_GetLastOpenReason;
    if (ask == nullptr) {
        reason.clear();
        return;
    }
    // Most reasons fit the first buffer; a longer one is asked for again in a buffer of the
    // length the library gave, which it may have outgrown meanwhile: then it is cut off.
    std::array<char, 512> first{};
    FT_DWORD needed = 0;
    if (ask(first.data(), static_cast<FT_DWORD>(first.size()), &needed) != FT_OK) {
        reason.clear();
        return;
    }
    // The length excludes the terminator: 511 still fits the 512 bytes, 512 needs the second call.
    if (needed < first.size()) {
        reason.assign(first.data(), std::min<std::size_t>(needed, strnlen(first.data(), needed)));
        return;
    }
    const FT_DWORD size = std::min(needed, kMaxOpenReason) + 1;
    std::string longer(size, '\0');
    if (ask(longer.data(), size, &needed) != FT_OK) {
        reason.clear();
        return;
    }
    // Ends at the first NUL, or at size - 1 when the text has none, which drops the spare
    // characters.
    longer.resize(strnlen(longer.data(), size - 1));
    reason = std::move(longer);
}

// params and args bring their own parentheses; name serves as method, table member and the symbol
// name given to bound.
#define D2XX_FORWARD(name, params, args)                             \
    FT_STATUS D2xxLibrary::name params {                             \
        const auto function = bound(m_table.name, #name);            \
        return function != nullptr ? function args : FT_OTHER_ERROR; \
    }
D2XX_OPERATIONS(D2XX_FORWARD)
#undef D2XX_FORWARD

}  // namespace device_link
