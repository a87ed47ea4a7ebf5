// Standard output or standard error of this process, taken into a file while a test looks at what is
// written there.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace Corvane {
namespace testsupport {

// Takes descriptor `fd` (STDOUT_FILENO or STDERR_FILENO) into an unnamed temporary file until Text() or
// until the object goes, whichever comes first. The test's own lines go to standard output: when the
// running test has failed by the time the stream is given back (an assertion made while it was taken, or
// an ASSERT that left the test), what was taken is written out again, so that no failure text is lost.
class CapturedOutput {
public:
    explicit CapturedOutput(int fd) : m_fd(fd), m_file(std::tmpfile())
    {
        Flush();
        if (m_file) m_saved = ::dup(m_fd);
        if (m_saved >= 0 && ::dup2(::fileno(m_file), m_fd) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }
    ~CapturedOutput()
    {
        GiveBack();
        if (m_file) std::fclose(m_file);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // False when the stream could not be taken (no temporary file, no spare descriptor).
    bool Taken() const { return m_saved >= 0 || m_given; }

    // Gives the stream back and returns what was written to it meanwhile.
    std::string Text()
    {
        GiveBack();
        return m_text;
    }

private:
    static void Flush()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    void GiveBack()
    {
        if (m_saved < 0) return;
        Flush();
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
        m_given = true;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) m_text += static_cast<char>(c);
        if (::testing::Test::HasFailure() && !m_text.empty()) {
            const std::string heading = "[ captured ] what the test held on descriptor " + std::to_string(m_fd) + ":\n";
            WriteOut(heading);
            WriteOut(m_text);
        }
    }
    void WriteOut(const std::string& text)
    {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    int m_fd;
    std::FILE* m_file;
    int m_saved = -1;
    bool m_given = false;
    std::string m_text;
};

}  // namespace testsupport
}  // namespace Corvane
