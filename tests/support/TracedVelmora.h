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

/// The environment changes, as ChildProcess takes them, that have velmora trace its calls to
/// `log` on the ports `ports` (a D2XX_PORTS value).
inline std::vector<std::string> tracedVelmoraEnvironment(const std::filesystem::path& log,
                                                         const std::string& ports) {
    return {
        std::string("LD_LIBRARY_PATH=") + VELMORA_TRACE_D2XX_DIR,
        std::string("VELMORA_TRACE_D2XX_TARGET=") + VELMORA_BIN_DIR + "/FTD2XX.DLL",
        "VELMORA_TRACE_D2XX_LOG=" + log.string(),
        "D2XX_PORTS=" + ports,
    };
}

}  // namespace test_support
