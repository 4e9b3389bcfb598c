// Helpers shared by the tests.
#pragma once

#include "core/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

// Collects the debug output lines while it lives.
class DebugCapture {
public:
    DebugCapture()
    {
        m_previous = SetDebugSink([this](std::u16string_view line) { m_lines.emplace_back(line); });
    }
    ~DebugCapture() { SetDebugSink(std::move(m_previous)); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::vector<std::u16string>& lines() const { return m_lines; }

private:
    DebugSink m_previous;
    std::vector<std::u16string> m_lines;
};

// A fresh, empty folder for the running test, named after it, removed when
// the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : m_path(std::filesystem::temp_directory_path() /
              (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace kestrel::test
