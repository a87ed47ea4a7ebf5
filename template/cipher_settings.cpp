#include "template/cipher_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>

#include "platform/os/module.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

// Chosen once from a random source; the defaults of every installation.
constexpr std::uint8_t kDefaultKey[kTemplateKeyBytes] = {
    0xBF, 0xEA, 0x03, 0xD5, 0x12, 0x5B, 0x4A, 0x92, 0x7E, 0xDC, 0xDB, 0xDB, 0x71, 0x58, 0xE8, 0x8D,
    0xAE, 0xD3, 0x8F, 0x94, 0x53, 0x08, 0x91, 0x1A, 0xC9, 0xA5, 0x32, 0x43, 0xDB, 0x44, 0xA0, 0xFB,
};
constexpr std::uint8_t kDefaultIv[kTemplateIvBytes] = {
    0x2E, 0x6F, 0x3B, 0xCA, 0x6F, 0xF5, 0xA7, 0x4D, 0x27, 0x51, 0x51, 0x5E, 0x16, 0x66, 0x64, 0xA0,
};

constexpr std::size_t kMaxSettingsFileBytes = 4096;

struct SettingsState {
    std::mutex lock;
    std::shared_ptr<const CTemplateCipherSettings> installed;
    std::string path;  // named by the caller; empty for the module-folder lookup
    bool resolved = false;
    std::shared_ptr<const CTemplateCipherSettings> active;
};

SettingsState& State()
{
    static SettingsState state;
    return state;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A stretch of the file's text; no copies of key material are made while parsing.
struct Span {
    const char* begin;
    const char* end;
    bool Empty() const { return begin == end; }
    bool Is(const char* word) const
    {
        const std::size_t n = std::strlen(word);
        return static_cast<std::size_t>(end - begin) == n && std::memcmp(begin, word, n) == 0;
    }
};

Span Trim(Span s)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (s.begin < s.end && space(*s.begin)) ++s.begin;
    while (s.end > s.begin && space(s.end[-1])) --s.end;
    return s;
}

bool DecodeHex(Span text, std::uint8_t* out, std::size_t bytes)
{
    if (static_cast<std::size_t>(text.end - text.begin) != 2 * bytes) return false;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int hi = HexValue(text.begin[2 * i]);
        const int lo = HexValue(text.begin[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

// Wipes a buffer's characters before it goes away.
struct WipedString {
    std::string text;
    ~WipedString()
    {
        if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    }
};

bool ParseSettings(const std::string& content, CTemplateCipherSettings& out, std::string& reason)
{
    bool haveKey = false, haveIv = false;
    const char* p = content.data();
    const char* const stop = content.data() + content.size();
    for (int lineNumber = 1; p < stop; ++lineNumber) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        if (!eol) eol = stop;
        const Span line = Trim({p, eol});
        p = eol + 1;
        if (line.Empty() || *line.begin == '#') continue;
        const std::size_t length = static_cast<std::size_t>(line.end - line.begin);
        const char* eq = static_cast<const char*>(std::memchr(line.begin, '=', length));
        const std::string where = "line " + std::to_string(lineNumber);
        if (!eq) {
            reason = where + " is not 'name = value'";
            return false;
        }
        const Span name = Trim({line.begin, eq});
        const Span value = Trim({eq + 1, line.end});
        if (name.Is("key")) {
            if (haveKey || !DecodeHex(value, out.key, kTemplateKeyBytes)) {
                reason = where + ": key must appear once, as 64 hex digits";
                return false;
            }
            haveKey = true;
        } else if (name.Is("iv")) {
            if (haveIv || !DecodeHex(value, out.iv, kTemplateIvBytes)) {
                reason = where + ": iv must appear once, as 32 hex digits";
                return false;
            }
            haveIv = true;
        } else {
            reason = where + ": unknown name";
            return false;
        }
    }
    return true;
}

std::shared_ptr<const CTemplateCipherSettings> Resolve(const std::string& namedPath)
{
    const bool named = !namedPath.empty();
    const std::string path = named ? namedPath : TemplateModuleFolder() + kTemplateSettingsFileName;
    auto settings = std::make_shared<CTemplateCipherSettings>(CTemplateCipherSettings::Defaults());
    if (!named && path == kTemplateSettingsFileName) return settings;  // no module folder: defaults
    std::string reason;
    switch (ReadTemplateSettingsFile(path, *settings, &reason)) {
    case TemplateSettingsStatus::Loaded:
        return settings;
    case TemplateSettingsStatus::Missing:
        if (!named) return settings;
        reason = "missing";
        break;
    case TemplateSettingsStatus::Refused:
        break;
    }
    Platform::Trace("template settings %s refused: %s\n", path.c_str(), reason.c_str());
    return nullptr;
}

}  // namespace

CTemplateCipherSettings::~CTemplateCipherSettings()
{
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

CTemplateCipherSettings CTemplateCipherSettings::Defaults()
{
    CTemplateCipherSettings s;
    std::memcpy(s.key, kDefaultKey, sizeof s.key);
    std::memcpy(s.iv, kDefaultIv, sizeof s.iv);
    return s;
}

TemplateSettingsStatus ReadTemplateSettingsFile(const std::string& path, CTemplateCipherSettings& out,
                                                std::string* reason)
{
    std::string why;
    auto refuse = [&](const std::string& text) {
        if (reason) *reason = text;
        return TemplateSettingsStatus::Refused;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
    if (fd < 0) {
        if (errno == ENOENT) return TemplateSettingsStatus::Missing;
        return refuse(std::string("cannot open: ") + std::strerror(errno));
    }
    // Permissions are judged on the opened file, so a swap between check and read cannot slip past.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("not a regular file");
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return refuse("readable or writable by group or others (must be owner-only, e.g. 0600)");
    }
    WipedString content;
    content.text.resize(kMaxSettingsFileBytes + 1);
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &content.text[used], content.text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return refuse(std::string("read failed: ") + std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > kMaxSettingsFileBytes) {
            ::close(fd);
            return refuse("larger than 4096 bytes");
        }
    }
    ::close(fd);
    content.text.resize(used);

    CTemplateCipherSettings parsed = out;
    if (!ParseSettings(content.text, parsed, why)) return refuse(why);
    out = parsed;
    return TemplateSettingsStatus::Loaded;
}

void SetTemplateSettingsPath(const std::string& path)
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.path = path;
    state.resolved = false;
    state.active.reset();
}

void SetTemplateCipherSettings(const CTemplateCipherSettings& settings)
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.installed = std::make_shared<const CTemplateCipherSettings>(settings);
}

void ResetTemplateSettings()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.installed.reset();
    state.path.clear();
    state.resolved = false;
    state.active.reset();
}

std::string TemplateModuleFolder()
{
    static const char anchor = 0;  // any object of this library locates it
    const std::string folder = Platform::ModuleFolder(&anchor);
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.installed) return state.installed;
    if (!state.resolved) {
        state.active = Resolve(state.path);
        state.resolved = true;
    }
    return state.active;
}

}  // namespace Corvane
