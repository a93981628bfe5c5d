#pragma once
// The D2XX library as the program binds it: by file name on first use, or from a table.

#include <functional>
#include <string>

#include "D2xxTypes.h"
#include "SharedLibrary.h"

namespace device_link {

/// One pointer per D2XX operation. In a library bound by file name, a null entry is looked up
/// by name on first use; in one built from a table, it stays null and its operation fails with
/// FT_OTHER_ERROR, without a call to any failure handler.
struct D2xxTable {
#define D2XX_TABLE_ENTRY(name, params, args) name##_Fn name = nullptr;
    D2XX_OPERATIONS(D2XX_TABLE_ENTRY)
#undef D2XX_TABLE_ENTRY
    /// Optional, and not one of the operations: why the last open failed. A library bound by
    /// file name fills it when it is loaded, if the library has it; null means it cannot say.
    Velmora_GetLastOpenReason_Fn Velmora_GetLastOpenReason = nullptr;
};

/// Why the library could not be bound.
struct BindFailure {
    std::string libraryFile;
    std::string operation;  ///< empty when the file itself could not be loaded
    std::string reason;     ///< the loader's own words

    std::string message() const;
};

/// Called when the library or an operation cannot be bound. The program's handler reports
/// the failure and ends the process; if a handler returns, the operation that was being
/// called fails with FT_OTHER_ERROR.
using BindFailureHandler = std::function<void(const BindFailure&)>;

/// The D2XX operations as the device link calls them. Bound by file name: the library is
/// loaded when the first operation is called and each operation is looked up by name when it
/// is first called. Built from a filled table instead, it loads nothing (in-process fakes).
class D2xxLibrary {
public:
    D2xxLibrary(std::string fileName, BindFailureHandler onFailure);
    explicit D2xxLibrary(const D2xxTable& table);

    D2xxLibrary(const D2xxLibrary&) = delete;
    D2xxLibrary& operator=(const D2xxLibrary&) = delete;

    // The ten operations, one member each with the parameters D2XX_OPERATIONS gives it:
    // D2xxLibrary::FT_Open, D2xxLibrary::FT_Close, D2xxLibrary::FT_Read, D2xxLibrary::FT_Write,
    // D2xxLibrary::FT_SetBaudRate, D2xxLibrary::FT_SetDataCharacteristics,
    // D2xxLibrary::FT_SetFlowControl, D2xxLibrary::FT_Purge, D2xxLibrary::FT_SetTimeouts and
    // D2xxLibrary::FT_GetQueueStatus. Each binds its operation on first use (bound, resolve).
#define D2XX_MEMBER(name, params, args) FT_STATUS name params;
    D2XX_OPERATIONS(D2XX_MEMBER)
#undef D2XX_MEMBER

    /// Why the last open of device 0 failed, in the library's own words, into `reason`:
    /// empty after a successful open, and always empty from a library that cannot say. Loads
    /// nothing; a reason shorter than 512 bytes reuses `reason`'s storage when it fits.
    void lastOpenReason(std::string& reason) const;
    /// The longest reason taken from a library; the rest of a longer one is cut off.
    static constexpr FT_DWORD kMaxOpenReason = 4096;

private:
    void* resolve(const char* name);
    template <typename Fn>
    Fn bound(Fn& entry, const char* name) {
        if (entry == nullptr) entry = reinterpret_cast<Fn>(resolve(name));
        return entry;
    }

    std::string m_fileName;
    BindFailureHandler m_onFailure;
    SharedLibrary m_library;
    D2xxTable m_table;
    bool m_fromTable = false;
};

}  // namespace device_link
