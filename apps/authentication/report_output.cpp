/*
 * Writes report lines to one descriptor and short notices to another. Whether the report
 * descriptor is a terminal is decided once, at construction. On a terminal, Write lets only the
 * camera error line through, and Verdict speaks on the notice descriptor instead.
 */
#include "apps/authentication/report_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/common/auth_texts.h"
#include "platform/btlib/secure_wipe.h"

namespace IRIS_App {

CReportOutput::CReportOutput(int fd, int noticeFd) : m_fd(fd), m_noticeFd(noticeFd), m_terminal(::isatty(fd) == 1) {}

void CReportOutput::Write(const std::string& text)
{
    if (m_terminal && text != AuthText::kConnectVextorLine) {
        Notice("gatekin: standard output is a terminal; the report is withheld (it is written only to a pipe or a file)");
        return;
    }
    std::string line = text + "\n";
    std::size_t done = 0;
    // Resumes after a partial write and retries after EINTR; any other zero or negative result
    // gives up, and the line may then be only partly written.
    while (done < line.size()) {
        const ssize_t written = ::write(m_fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            Notice(std::string("gatekin: the report could not be written: ") + std::strerror(errno));
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // Written through the descriptor itself: nothing is left waiting in a buffer.
    Platform::Btlib::WipeText(line);
}

void CReportOutput::Verdict(const std::optional<std::string>& matchedId) const
{
    if (!m_terminal) return;
    if (!matchedId) {
        Notice("gatekin: verdict: no registration matched the eye");
        return;
    }
    // The id comes from the registration file: control characters never reach the terminal.
    std::string shown = *matchedId;
    // Every byte below 0x20, and DEL, becomes '?', so an id holding a tab or an escape shows that
    // byte as '?'.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    Notice("gatekin: verdict: the eye matched the registration \"" + shown + "\"");
}

void CReportOutput::Notice(const std::string& text) const
{
    const std::string line = text + "\n";
    // One write, its result ignored: a notice that fails or is cut short is not reported anywhere.
    [[maybe_unused]] const ssize_t written = ::write(m_noticeFd, line.data(), line.size());
}

}  // namespace IRIS_App
