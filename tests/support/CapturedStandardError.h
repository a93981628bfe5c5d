#pragma once
// Standard error redirected to a file for as long as the object lives, for tests of the lines
// a library or program writes there.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace test_support {

class CapturedStandardError {
public:
    CapturedStandardError() {
        m_saved = dup(STDERR_FILENO);
        const int file = open(m_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStandardError() {
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    /// Every line written so far.
    std::vector<std::string> lines() const {
        std::ifstream in(m_file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    /// The lines that begin with `prefix`, without it.
    std::vector<std::string> linesAfter(const std::string& prefix) const {
        std::vector<std::string> kept;
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0) kept.push_back(line.substr(prefix.size()));
        return kept;
    }

private:
    ScratchDir m_dir;
    std::filesystem::path m_file = m_dir.path() / "stderr";
    int m_saved = -1;
};

}  // namespace test_support
