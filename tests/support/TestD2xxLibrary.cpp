// The test D2XX library: the fake device built as a real library file (FTD2XX.DLL,
// Pellanox.DLL, and a copy that lacks one operation). A test in the same process reaches its
// state through TestD2xx_State; a program under test is steered by the environment:
//   VELMORA_TEST_D2XX_LOG    file that receives one line per call
//   VELMORA_TEST_D2XX_FAIL   comma-separated operations that fail
//   VELMORA_TEST_D2XX_REPLY  bytes queued for reception after each command

#include <cstdlib>
#include <sstream>

#include "D2xxExports.h"
#include "FakeD2xx.h"

namespace {

const device_link::D2xxTable& forward() {
    static const device_link::D2xxTable table = fake_d2xx::table();
    return table;
}

struct FromEnvironment {
    FromEnvironment() {
        fake_d2xx::State& s = fake_d2xx::state();
        if (const char* log = std::getenv("VELMORA_TEST_D2XX_LOG")) s.logFile = log;
        if (const char* fail = std::getenv("VELMORA_TEST_D2XX_FAIL")) {
            std::stringstream names(fail);
            for (std::string name; std::getline(names, name, ',');) s.failing.insert(name);
        }
        if (const char* reply = std::getenv("VELMORA_TEST_D2XX_REPLY")) s.replyToCommand = reply;
        s.calls.push_back("loaded " TEST_D2XX_FILE);
        if (!s.logFile.empty()) {
            if (std::FILE* log = std::fopen(s.logFile.c_str(), "a")) {
                std::fprintf(log, "loaded %s\n", TEST_D2XX_FILE);
                std::fclose(log);
            }
        }
    }
} fromEnvironment;

}  // namespace

extern "C" {

D2XX_EXPORT fake_d2xx::State* TestD2xx_State() {
    return &fake_d2xx::state();
}

#define TEST_D2XX_EXPORT(name, params, args) \
    FT_STATUS D2XX_CALL name params {        \
        return forward().name args;          \
    }
D2XX_OPERATIONS(TEST_D2XX_EXPORT)
#undef TEST_D2XX_EXPORT
}
