#include "template/cipher_settings.h"

#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/os/file_io.h"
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

struct SettingsState {
    std::mutex lock;
    std::shared_ptr<const CTemplateCipherSettings> installed;
    std::string path;  // named by the caller; empty for the module-folder lookup
    bool resolved = false;
    std::shared_ptr<const CTemplateCipherSettings> active;
    TemplateSettingsRefusal refusal;  // why `active` is null, once resolved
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

// Wipes a buffer's characters, its spare capacity included, before it goes away.
struct WipedString {
    std::string text;
    ~WipedString()
    {
        text.resize(text.capacity());
        if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    }
};

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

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
    // A file without both values is not "no file": the defaults must never stand in for it.
    if (!haveKey || !haveIv) {
        reason = !haveKey && !haveIv ? "no key and no iv (empty or comments only)" : !haveKey ? "no key" : "no iv";
        return false;
    }
    return true;
}

// kTemplateSettingsFileName in the module folder; empty when the folder is not known.
std::string ModuleSettingsPath()
{
    const std::string folder = TemplateModuleFolder();
    return folder.empty() ? std::string() : folder + kTemplateSettingsFileName;
}

// Resolves the settings in force; the caller holds the state's lock.
const std::shared_ptr<const CTemplateCipherSettings>& ResolveLocked(SettingsState& state)
{
    if (state.resolved) return state.active;
    state.resolved = true;
    state.refusal = {};
    const bool named = !state.path.empty();
    const std::string path = named ? state.path : ModuleSettingsPath();
    auto settings = std::make_shared<CTemplateCipherSettings>(CTemplateCipherSettings::Defaults());
    state.active = settings;
    std::string reason = "the folder of the template code cannot be found";
    switch (path.empty() ? TemplateSettingsStatus::Refused : ReadTemplateSettingsFile(path, *settings, &reason)) {
    case TemplateSettingsStatus::Loaded:
        return state.active;
    case TemplateSettingsStatus::Missing:
        if (!named) return state.active;
        reason = "no such file";
        break;
    case TemplateSettingsStatus::Refused:
        break;
    }
    const std::string file = path.empty() ? std::string(kTemplateSettingsFileName) : path;
    Platform::Trace("template settings %s refused: %s\n", file.c_str(), reason.c_str());
    state.active.reset();
    state.refusal = {file, reason};
    return state.active;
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
    // Links are refused rather than followed: the owner and permission checks then judge the file itself.
    Platform::FileOpenOptions options;
    options.refuseSymlink = true;
    Platform::CRegularFile file;
    bool missing = false;
    if (!file.Open(path, options, &why, &missing)) return missing ? TemplateSettingsStatus::Missing : refuse(why);
    // Judged on the opened file, so a swap between check and read cannot slip past.
    why = Platform::OwnerOnlyProblem(file.Status());
    if (!why.empty()) return refuse(why);
    WipedString content;
    if (!file.ReadAll(Platform::kSettingsFileMaxBytes, content.text, &why)) return refuse(why);

    CTemplateCipherSettings parsed;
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

std::string TemplateSettingsFilePath()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.path.empty() ? ModuleSettingsPath() : state.path;
}

std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.installed) return state.installed;
    return ResolveLocked(state);
}

bool CheckTemplateSettings(TemplateSettingsRefusal* refusal)
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.installed || ResolveLocked(state)) return true;
    if (refusal) *refusal = state.refusal;
    return false;
}

TemplateSettingsCreation CreateTemplateSettingsFile(const std::string& path, std::string* reason)
{
    CTemplateCipherSettings fresh;
    if (RAND_bytes(fresh.key, sizeof fresh.key) != 1 || RAND_bytes(fresh.iv, sizeof fresh.iv) != 1) {
        if (reason) *reason = "no random bytes available";
        return TemplateSettingsCreation::Failed;
    }
    WipedString text;
    text.text.reserve(256);  // one buffer, so no copy of the key is left behind by a reallocation
    text.text += "# Template cipher settings of this installation: keep this file, owner-only.\nkey = ";
    AppendHex(text.text, fresh.key, sizeof fresh.key);
    text.text += "\niv = ";
    AppendHex(text.text, fresh.iv, sizeof fresh.iv);
    text.text += "\n";

    bool existed = false;
    std::string why;
    if (!Platform::CreateFileExclusively(path, text.text.data(), text.text.size(), 0600, &why, &existed)) {
        if (reason) *reason = why;
        return existed ? TemplateSettingsCreation::AlreadyThere : TemplateSettingsCreation::Failed;
    }
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.resolved = false;  // settings resolved while the file was missing must not outlive it
    state.active.reset();
    return TemplateSettingsCreation::Created;
}

}  // namespace Corvane
