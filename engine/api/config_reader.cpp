#include "engine/api/config_reader.h"

#include <unistd.h>

#include <cctype>

#include "platform/os/module.h"
#include "platform/os/path_trust.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

// A line holds at most this many characters; a longer one is dropped in chunks of this size.
constexpr std::size_t kLineBuffer = 1024;
constexpr std::size_t kMaxLine = kLineBuffer - 1;

}  // namespace

CFileReader::CFileReader(const std::string& path)
{
    bool missing = false;
    if (!m_file.Open(path, {}, &m_problem, &missing)) {
        if (missing) m_problem.clear();
        return;
    }
    // Whoever else could write the file could choose the engine's settings.
    m_problem = Platform::OwnerWriteProblem(m_file.Status(), ::geteuid());
    if (!m_problem.empty() || !m_file.ReadAll(Platform::kSettingsFileMaxBytes, m_bytes, &m_problem)) m_file.Close();
}

CFileReader::~CFileReader() = default;

int CFileReader::ReadByte()
{
    if (!IsOpen() || m_next >= m_bytes.size()) return EOF;
    return static_cast<unsigned char>(m_bytes[m_next++]);
}

std::string CConfigReader::DefaultFolder()
{
    return Platform::ModuleFolder(reinterpret_cast<const void*>(&CConfigReader::DefaultFolder));
}

int CConfigReader::Load() { return Load(DefaultFolder()); }

int CConfigReader::Load(const std::string& folder)
{
    Clear();
    // Without a folder nothing is read: the file is never looked for in the current directory.
    const std::string path = folder.empty() ? std::string() : folder + "/" + kFileName;
    CFileReader file(path);
    if (!file.IsOpen()) {
        if (!path.empty() && !file.Problem().empty())
            Platform::Trace("CConfigReader::Load: %s refused: %s; MAX_CNT_LATENCE stays %u\n", path.c_str(),
                            file.Problem().c_str(), static_cast<unsigned>(kDefaultMaxCntLatence));
        // Never standard output: in the authentication program that is the logon tile's pipe.
        std::fprintf(stderr, "Can't open file: %s\n", kFileName);
        return -1;
    }

    int count = 0;
    std::string line;
    line.reserve(kLineBuffer);
    for (;;) {
        const int c = file.ReadByte();
        if (c == EOF || c == '\r' || c == '\n') {
            // An empty line (or the LF of a CR-LF pair) is skipped.
            if (!line.empty()) {
                if (TakeLine(line)) ++count;
                line.clear();
            }
            if (c == EOF) break;
            continue;
        }
        line.push_back(static_cast<char>(c));
        // A line of kMaxLine characters or more is not taken; what follows is read as a new line.
        if (line.size() == kMaxLine) line.clear();
    }
    return count;
}

bool CConfigReader::TakeLine(const std::string& line)
{
    if (line[0] == '#') return false;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    m_last = m_entries.insert_after(m_last, CConfigEntry{line.substr(0, equals), line.substr(equals + 1)});
    return true;
}

const std::string* CConfigReader::Find(const std::string& key) const
{
    for (const CConfigEntry& entry : m_entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

std::uint32_t CConfigReader::MaxCntLatence() const
{
    const std::string* value = Find(kMaxCntLatenceKey);
    if (value == nullptr) return kDefaultMaxCntLatence;
    const std::uint32_t limit = ParseDecimal(*value);
    if (limit >= kLowestMaxCntLatence && limit <= kHighestMaxCntLatence) return limit;
    Platform::Trace("CConfigReader: %s %s read as %u ms lies outside %u to %u ms; %u ms holds\n", kFileName,
                    kMaxCntLatenceKey, static_cast<unsigned>(limit), static_cast<unsigned>(kLowestMaxCntLatence),
                    static_cast<unsigned>(kHighestMaxCntLatence), static_cast<unsigned>(kDefaultMaxCntLatence));
    return kDefaultMaxCntLatence;
}

void CConfigReader::Clear()
{
    m_entries.clear();
    m_last = m_entries.before_begin();
}

std::uint32_t CConfigReader::ParseDecimal(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;  // saturate instead of overflowing
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace Corvane
