// Why device 0 could not be opened, for a program that shows it in its own window: the same
// words as the line on standard error.

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "D2xxExports.h"
#include "ReasonReporter.h"

extern "C" {

D2XX_EXPORT FT_STATUS D2XX_CALL Velmora_GetLastOpenReason(char* buffer, FT_DWORD size,
                                                          FT_DWORD* needed) {
    if (buffer == nullptr && size > 0) return FT_INVALID_PARAMETER;
    try {
        const std::string reason = d2xx_tty::reasonReporter().lastReason(0);
        if (needed != nullptr) *needed = static_cast<FT_DWORD>(reason.size());
        if (size > 0) {
            const std::size_t copied = std::min<std::size_t>(reason.size(), size - 1);
            std::memcpy(buffer, reason.data(), copied);
            buffer[copied] = '\0';
        }
        return FT_OK;
    } catch (const std::bad_alloc&) {
        return FT_INSUFFICIENT_RESOURCES;
    } catch (...) {
        return FT_OTHER_ERROR;
    }
}

}  // extern "C"
