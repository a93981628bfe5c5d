#include "D2xxLibrary.h"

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
    if (!m_library.isLoaded()) {
        m_library = SharedLibrary::load(m_fileName, error);
        if (!m_library.isLoaded()) {
            if (m_onFailure) m_onFailure(BindFailure{m_fileName, {}, error});
            return nullptr;
        }
    }
    void* address = m_library.symbol(name, error);
    if (address == nullptr && m_onFailure) m_onFailure(BindFailure{m_fileName, name, error});
    return address;
}

#define D2XX_FORWARD(name, params, args)                             \
    FT_STATUS D2xxLibrary::name params {                             \
        const auto function = bound(m_table.name, #name);            \
        return function != nullptr ? function args : FT_OTHER_ERROR; \
    }
D2XX_OPERATIONS(D2XX_FORWARD)
#undef D2XX_FORWARD

}  // namespace device_link
