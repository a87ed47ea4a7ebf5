// Reader of the camera configuration file "camera.cfg" (key=value lines), which supplies the
// frame-staleness limit MAX_CNT_LATENCE. Nothing here writes on standard output: in the authentication
// program that is the logon tile's pipe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <string>

#include "platform/os/file_io.h"

namespace Corvane {

// Owns one settings file opened for reading: opened without blocking, refused unless it is a regular file
// of at most Platform::kSettingsFileMaxBytes owned by root or the effective user and writable by neither
// group nor others, and read whole at once.
class CFileReader {
public:
    // Opens and reads `path`; IsOpen() tells whether that worked, Problem() why not.
    explicit CFileReader(const std::string& path);
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    ~CFileReader();

    bool IsOpen() const { return m_file.IsOpen(); }
    // Why the file is not open: empty when it is open or nothing exists at the path, else one line such
    // as "not a regular file", "larger than 4096 bytes" or "writable by group or others (mode 0666)".
    const std::string& Problem() const { return m_problem; }
    // The next byte (0..255), or EOF at the end of the file or when not open.
    int ReadByte();

private:
    Platform::CRegularFile m_file;
    std::string m_bytes;
    std::size_t m_next = 0;
    std::string m_problem;
};

// One key=value line of the file, in file order.
struct CConfigEntry {
    std::string key;
    std::string value;
};

class CConfigReader {
public:
    static constexpr const char* kFileName = "camera.cfg";
    static constexpr const char* kMaxCntLatenceKey = "MAX_CNT_LATENCE";
    // Frame-staleness limit in ms when the file or the key is missing, or the value lies outside the bounds.
    static constexpr std::uint32_t kDefaultMaxCntLatence = 2000;
    // Bounds of MAX_CNT_LATENCE (inclusive). Below the lower one a run would look like a lost camera at
    // the slightest hiccup of the stream; above the upper one a camera that stopped would keep a person
    // waiting in front of a frozen window for long.
    static constexpr std::uint32_t kLowestMaxCntLatence = 500;
    static constexpr std::uint32_t kHighestMaxCntLatence = 10000;

    // Reads "camera.cfg" from the folder of the module this reader is built into (the engine
    // library), never from the current directory. Returns the number of entries read, or -1 when
    // the file is missing or refused; then "Can't open file: camera.cfg\n" goes to standard error,
    // no entry is kept (so MAX_CNT_LATENCE is the default), and a refused file (see CFileReader) is
    // traced with its path and the reason.
    int Load();

    // As Load(), from "<folder>/camera.cfg"; an empty folder counts as a missing file.
    int Load(const std::string& folder);

    // The value of the first entry whose key equals `key` exactly (case-sensitive), or null.
    const std::string* Find(const std::string& key) const;

    // MAX_CNT_LATENCE as a decimal number of ms (see ParseDecimal) when it lies within
    // kLowestMaxCntLatence to kHighestMaxCntLatence; kDefaultMaxCntLatence when the key is absent, and
    // also, with a trace line, when the value lies outside (a value without digits counts as 0).
    std::uint32_t MaxCntLatence() const;

    // Discards every entry.
    void Clear();

    // Entries in file order.
    const std::forward_list<CConfigEntry>& Entries() const { return m_entries; }

    // Reads a decimal number: leading white space skipped, reading stops at the first character
    // that is not a digit, no digits give 0, values above 0xFFFFFFFF give 0xFFFFFFFF.
    static std::uint32_t ParseDecimal(const std::string& text);

    // The folder the default Load() reads from; "" when it cannot be found.
    static std::string DefaultFolder();

private:
    // Stores a non-empty line when it is a key=value line (true); comments and lines without a key
    // before an "=" are ignored (false). Nothing is trimmed.
    bool TakeLine(const std::string& line);

    std::forward_list<CConfigEntry> m_entries;
    std::forward_list<CConfigEntry>::iterator m_last = m_entries.before_begin();
};

}  // namespace Corvane
