#include "template/cipher_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/os/file_io.h"
#include "platform/os/key_memory.h"
#include "platform/os/module.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/state_folder.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

// Chosen once from a random source; the built-in test values (the golden ticket was made with them).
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
    bool refusalTold = false;         // on standard error, since the process began or the last reset
};

// Kept for the whole process: the engine's selection threads encipher templates until the engine is
// closed at exit.
SettingsState& State()
{
    static Platform::NeverDestroyed<SettingsState> state;
    return *state;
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

// Settings in key memory, as the cipher holds them.
std::shared_ptr<CTemplateCipherSettings> NewSettings(const CTemplateCipherSettings& from)
{
    return std::allocate_shared<CTemplateCipherSettings>(Platform::KeyMemoryAllocator<CTemplateCipherSettings>(), from);
}

void AppendHex(Platform::KeyText& out, const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

bool ParseSettings(const Platform::KeyText& content, CTemplateCipherSettings& out, std::string& reason)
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

// kTemplateSettingsFileName in the state folder named beside the template code; empty, with the reason
// (optional), when none is named there or it may not hold secrets.
std::string ModuleSettingsPath(std::string* reason = nullptr)
{
    std::string module = TemplateModuleFolder();
    if (module.empty()) {
        if (reason) *reason = "the folder of the template code cannot be found";
        return {};
    }
    module.pop_back();
    std::string why;
    const std::string folder = Platform::StateFolderNamedIn(module, &why);
    if (!folder.empty()) why = Platform::StateFolderProblem(folder);
    if (reason) *reason = why;
    return folder.empty() || !why.empty() ? std::string() : folder + "/" + kTemplateSettingsFileName;
}

// The program's choice (IrisTemplateSettingsChoice), when it made one.
const IrisTemplateSettingsChoice* ProgramChoice() { return &iris_template_settings_choice; }

// The settings file to read: the named one, else the program's, else the state folder's; empty, with the
// reason (optional), when none is known.
std::string FileToRead(const SettingsState& state, std::string* reason = nullptr)
{
    if (!state.path.empty()) return state.path;
    const IrisTemplateSettingsChoice* choice = ProgramChoice();
    if (choice && choice->settingsFile && *choice->settingsFile) return choice->settingsFile;
    return ModuleSettingsPath(reason);
}

// True when the program chose the built-in test values and no file is named in their place.
bool BuiltInValuesChosen(const SettingsState& state)
{
    const IrisTemplateSettingsChoice* choice = ProgramChoice();
    return state.path.empty() && choice && choice->builtInTestKey != 0 && !(choice->settingsFile && *choice->settingsFile);
}

// The refusal's line, as traced and written on standard error.
std::string RefusalLine(const TemplateSettingsRefusal& refusal) { return TemplateSettingsRefusalText(refusal) + "\n"; }

// Reads the settings file at `path` into `out`; false with the file and the reason in `refusal`.
bool LoadSettingsFile(const std::string& path, CTemplateCipherSettings& out, TemplateSettingsRefusal& refusal)
{
    std::string reason;
    switch (ReadTemplateSettingsFile(path, out, &reason)) {
    case TemplateSettingsStatus::Loaded:
        return true;
    case TemplateSettingsStatus::Missing:
        // Never a stand-in: an installation without its settings file enciphers nothing.
        reason = "no such file";
        break;
    case TemplateSettingsStatus::Refused:
        break;
    }
    refusal = {path, reason};
    return false;
}

// Writes the refusal on standard error and into the trace the first time a cipher call meets one: a
// program without working template settings must not fail without a word. (A caller of
// CheckTemplateSettings says it in its own words.) The caller holds the state's lock.
void TellRefusalOnce(SettingsState& state)
{
    if (state.refusalTold) return;
    state.refusalTold = true;
    Platform::TraceNotice(RefusalLine(state.refusal));
}

// Resolves the settings in force; the caller holds the state's lock. A refusal is kept for the caller to tell.
const std::shared_ptr<const CTemplateCipherSettings>& ResolveLocked(SettingsState& state)
{
    if (state.resolved) return state.active;
    state.resolved = true;
    state.refusal = {};
    state.active.reset();
    if (BuiltInValuesChosen(state)) {
        state.active = NewSettings(CTemplateCipherSettings::Defaults());
        return state.active;
    }
    std::string reason;
    const std::string path = FileToRead(state, &reason);
    if (path.empty()) {
        state.refusal = {kTemplateSettingsFileName, reason};
        return state.active;
    }
    auto settings = NewSettings(CTemplateCipherSettings());
    if (LoadSettingsFile(path, *settings, state.refusal)) state.active = settings;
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
    Platform::KeyText content;  // key memory, wiped when it goes
    if (!file.ReadAll(Platform::kSettingsFileMaxBytes, content, &why)) return refuse(why);

    CTemplateCipherSettings parsed;
    if (!ParseSettings(content, parsed, why)) return refuse(why);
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
    state.installed = NewSettings(settings);
}

void ResetTemplateSettings()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.installed.reset();
    state.path.clear();
    state.resolved = false;
    state.active.reset();
    state.refusalTold = false;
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
    return BuiltInValuesChosen(state) ? std::string() : FileToRead(state);
}

std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings()
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.installed) return state.installed;
    const std::shared_ptr<const CTemplateCipherSettings>& active = ResolveLocked(state);
    if (!active) TellRefusalOnce(state);
    return active;
}

bool CheckTemplateSettings(TemplateSettingsRefusal* refusal)
{
    SettingsState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.installed || ResolveLocked(state)) return true;
    if (refusal) *refusal = state.refusal;
    return false;
}

std::string TemplateSettingsRefusalText(const TemplateSettingsRefusal& refusal)
{
    return "template cipher settings " + refusal.file + " refused: " + refusal.reason;
}

bool TemplateSettingsFileUsable(const std::string& path, TemplateSettingsRefusal* refusal)
{
    const auto settings = NewSettings(CTemplateCipherSettings());  // key memory, wiped when it goes
    TemplateSettingsRefusal why;
    if (LoadSettingsFile(path, *settings, why)) return true;
    if (refusal) *refusal = why;
    return false;
}

TemplateSettingsCreation CreateTemplateSettingsFile(const std::string& path, std::string* reason)
{
    // Looked at first: an installation that has its settings needs no random values and no write.
    struct stat present {};
    if (!path.empty() && ::lstat(path.c_str(), &present) == 0) {
        if (reason) *reason = "already exists";
        return TemplateSettingsCreation::AlreadyThere;
    }
    CTemplateCipherSettings fresh;
    if (RAND_bytes(fresh.key, sizeof fresh.key) != 1 || RAND_bytes(fresh.iv, sizeof fresh.iv) != 1) {
        if (reason) *reason = "no random bytes available";
        return TemplateSettingsCreation::Failed;
    }
    Platform::KeyText text;  // key memory, wiped when it goes
    text.reserve(256);
    text += "# Template cipher settings of this installation: keep this file, owner-only.\nkey = ";
    AppendHex(text, fresh.key, sizeof fresh.key);
    text += "\niv = ";
    AppendHex(text, fresh.iv, sizeof fresh.iv);
    text += "\n";

    bool existed = false;
    std::string why;
    if (!Platform::CreateFileExclusively(path, text.data(), text.size(), 0600, &why, &existed)) {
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
