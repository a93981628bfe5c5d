#pragma once
// velmora run on the tracing D2XX library (tools/trace_d2xx), which logs every call with its
// status and passes it on to the project's own library beside the programs. For suites that
// load the test D2XX libraries (velmora_add_gtest's TEST_D2XX), which are told where both are.

#include <filesystem>
#include <string>
#include <vector>

#if !defined(VELMORA_TRACE_D2XX_DIR) || !defined(VELMORA_BIN_DIR)
#error "TracedVelmora.h is for suites built with TEST_D2XX"
#endif

namespace test_support {

/// The two library files velmora loads: the tracing one, found by bare name in its folder, and
/// the project's own that it passes the calls on to. The build's own files, or copies of them
/// (ReachableCopies) for a velmora run as another user.
struct TracedLibraries {
    std::string tracing = std::string(VELMORA_TRACE_D2XX_DIR) + "/FTD2XX.DLL";
    std::string traced = std::string(VELMORA_BIN_DIR) + "/FTD2XX.DLL";
};

/// The environment changes, as ChildProcess takes them, that have velmora trace its calls to
/// `log` on the ports `ports` (a D2XX_PORTS value).
inline std::vector<std::string> tracedVelmoraEnvironment(const std::filesystem::path& log,
                                                         const std::string& ports,
                                                         const TracedLibraries& libraries = {}) {
    return {
        "LD_LIBRARY_PATH=" + std::filesystem::path(libraries.tracing).parent_path().string(),
        "VELMORA_TRACE_D2XX_TARGET=" + libraries.traced,
        "VELMORA_TRACE_D2XX_LOG=" + log.string(),
        "D2XX_PORTS=" + ports,
    };
}

}  // namespace test_support
