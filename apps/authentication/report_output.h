// The authentication program's report on standard output: one line per report, each in one write and
// flushed, so the reader of the pipe gets it whole in one read. Credentials leave only through a pipe or a
// file, never onto a terminal.
#pragma once

#include <optional>
#include <string>

namespace IRIS_App {

class CReportOutput {
public:
    // Reports go to `fd`; notices to `noticeFd`.
    explicit CReportOutput(int fd, int noticeFd);

    // Writes `text` and a line end to the output in one write call (a write the system cuts short is
    // continued at once). When the output is a terminal, a line that may carry credentials or templates
    // (any but the camera error line) is withheld and a notice goes to the notice output instead. A
    // failed write (a closed pipe) is noticed, never raised. The copy made for the write is wiped.
    void Write(const std::string& text);

    // The outcome of one comparison, for a person testing an eye from a shell: on a terminal (where the
    // report is withheld) one line on the notice output, "gatekin: verdict: the eye matched the registration
    // "ID"" or "gatekin: verdict: no registration matched the eye". Nothing when the output is not a
    // terminal. Never given a password.
    void Verdict(const std::optional<std::string>& matchedId) const;

    // True when the output is a terminal.
    bool ToTerminal() const { return m_terminal; }

private:
    void Notice(const std::string& text) const;

    int m_fd;
    int m_noticeFd;
    bool m_terminal;
};

}  // namespace IRIS_App
