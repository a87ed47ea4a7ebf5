// Synthetic 512 x 72 strips, payloads and pinned settings for the template tests and benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "template/cipher_settings.h"
#include "template/clock_and_random.h"
#include "template/iris_code_encoder.h"
#include "template/template_payload.h"

namespace TemplateTest {

using Strip = std::vector<std::uint8_t>;

// Small portable generator (xorshift64*), so strips are the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    std::uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Gaussian()
    {
        const double u = 1.0 - Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint64_t m_state;
};

// Iris texture of one synthetic eye: a coarse random grid (cells of 8 columns x 4 rows, wrapping
// around the angle) interpolated bilinearly; values 40 to 220, never 0.
inline Strip MakeTexturedStrip(std::uint64_t eyeSeed)
{
    constexpr int kCellsX = 64, kCellsY = 19;
    Random random(eyeSeed);
    double grid[kCellsY][kCellsX];
    for (auto& row : grid)
        for (double& v : row) v = 40.0 + 180.0 * random.Uniform();
    Strip strip(Corvane::kStripWidth * Corvane::kStripHeight);
    for (int y = 0; y < Corvane::kStripHeight; ++y) {
        const double gy = y / 4.0;
        const int y0 = static_cast<int>(gy);
        const double fy = gy - y0;
        for (int x = 0; x < Corvane::kStripWidth; ++x) {
            const double gx = x / 8.0;
            const int x0 = static_cast<int>(gx);
            const double fx = gx - x0;
            const int x1 = (x0 + 1) % kCellsX;
            const double top = grid[y0][x0] * (1 - fx) + grid[y0][x1] * fx;
            const double bottom = grid[y0 + 1][x0] * (1 - fx) + grid[y0 + 1][x1] * fx;
            strip[y * Corvane::kStripWidth + x] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
        }
    }
    return strip;
}

// One capture of a strip: its content moved `shift` columns toward higher x (fractions interpolate
// linearly between neighbouring columns), plus Gaussian noise of `sigma` grey levels; values kept within
// 1 to 240 so no pixel turns unusable.
inline Strip MakeCapture(const Strip& strip, double shift, double sigma, std::uint64_t noiseSeed)
{
    Random random(noiseSeed);
    Strip out(strip.size());
    const int w = Corvane::kStripWidth;
    for (int y = 0; y < Corvane::kStripHeight; ++y) {
        for (int x = 0; x < w; ++x) {
            const double source = x - shift;
            const double whole = std::floor(source);
            const double t = source - whole;
            const int x0 = (static_cast<int>(whole) % w + w) % w;
            const int x1 = (x0 + 1) % w;
            const double v = strip[y * w + x0] * (1.0 - t) + strip[y * w + x1] * t + sigma * random.Gaussian();
            out[y * w + x] = static_cast<std::uint8_t>(std::lround(std::fmin(240.0, std::fmax(1.0, v))));
        }
    }
    return out;
}

inline Corvane::StripView View(const Strip& strip)
{
    return Corvane::StripView{strip.data(), Corvane::kStripWidth, Corvane::kStripHeight, Corvane::kStripWidth};
}

// 13-row match payload (7479 bytes) of a strip.
inline std::vector<std::uint8_t> MatchPayload(const Strip& strip)
{
    const Corvane::CTemplateCode code = Corvane::GenerateTemplate(View(strip), Corvane::MakeShiftList(13));
    std::vector<std::uint8_t> payload(Corvane::kMatchPayloadBytes);
    Corvane::WriteTemplate({}, payload.data(), payload.size(), code);
    return payload;
}

// 1-row enrolment payload (579 bytes): the middle row of the match payload under a one-row header.
inline std::vector<std::uint8_t> EnrolPayload(const std::vector<std::uint8_t>& matchPayload)
{
    std::vector<std::uint8_t> payload(matchPayload.begin() + 3450, matchPayload.begin() + 3450 + 579);
    std::memcpy(payload.data(), Corvane::kEnrolPayloadHeader, 4);
    return payload;
}

// Seconds since the epoch of a UTC calendar time.
inline std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// The test key and vector (never the defaults, except where a test says so).
inline Corvane::CTemplateCipherSettings TestCipherSettings()
{
    Corvane::CTemplateCipherSettings s;
    for (int i = 0; i < 32; ++i) s.key[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 16; ++i) s.iv[i] = static_cast<std::uint8_t>(0x30 + 3 * i);
    return s;
}

// Pins the time zone, a settable clock and the test key for one test; restores everything after it.
class PinnedEnvironment {
public:
    explicit PinnedEnvironment(const char* zone = "UTC0", std::time_t now = UtcTime(2024, 5, 14, 9, 30, 0))
        : m_now(now)
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (old) m_oldZone = old;
        SetZone(zone);
        Corvane::SetTimeSource([this] { return m_now; });
        Corvane::SetTemplateCipherSettings(TestCipherSettings());
    }
    ~PinnedEnvironment()
    {
        Corvane::SetTimeSource({});
        Corvane::SetRandomSource({});
        Corvane::ResetTemplateSettings();
        if (m_hadZone)
            setenv("TZ", m_oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    PinnedEnvironment(const PinnedEnvironment&) = delete;
    PinnedEnvironment& operator=(const PinnedEnvironment&) = delete;

    void SetZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetNow(std::time_t now) { m_now = now; }
    void Advance(std::time_t seconds) { m_now += seconds; }
    std::time_t Now() const { return m_now; }

private:
    std::time_t m_now;
    bool m_hadZone = false;
    std::string m_oldZone;
};

// Upper-case hex of bytes, and back (for kept data).
inline std::string ToHex(const std::uint8_t* data, std::size_t n)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

inline std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(value(hex[i]) * 16 + value(hex[i + 1])));
    return out;
}

}  // namespace TemplateTest

#include "template/compare_entries.h"
#include "template/template_record.h"

namespace TemplateTest {

// A plain 624-byte enrolment record of a strip (the middle row), made at the current (pinned) time.
inline std::vector<std::uint8_t> EnrolmentRecord(const Strip& strip)
{
    const std::vector<std::uint8_t> payload = EnrolPayload(MatchPayload(strip));
    std::vector<std::uint8_t> record(Corvane::kEnrolRecordBytes);
    Corvane::PackRecord(payload.data(), payload.size(), nullptr, record.data(), record.size(), false);
    return record;
}

// An enciphered 7536-byte match template of a strip, made at the current (pinned) time.
inline std::vector<std::uint8_t> MatchTemplate(const Strip& strip)
{
    const std::vector<std::uint8_t> payload = MatchPayload(strip);
    std::vector<std::uint8_t> record(Corvane::kMatchRecordBytes);
    Corvane::PackRecord(payload.data(), payload.size(), nullptr, record.data(), record.size(), true);
    return record;
}

// Owns a split record made by NewSplitRecord.
struct SplitHandle {
    explicit SplitHandle(int turnMode = 1, int splitIndex = 5) : split(Corvane::NewSplitRecord(turnMode, splitIndex)) {}
    ~SplitHandle() { Corvane::FreeSplitRecord(split); }
    SplitHandle(const SplitHandle&) = delete;
    SplitHandle& operator=(const SplitHandle&) = delete;
    Corvane::SplitRecord* split;
};

// Splits an enrolment record into `handle`; returns the entry's code.
inline int Split(std::vector<std::uint8_t>& record, SplitHandle& handle)
{
    Corvane::TemplateBuffer buffer{record.data(), static_cast<std::int32_t>(record.size())};
    return Corvane::SplitEnrolTemplate(&buffer, handle.split);
}

// Under a pinned environment: a stored enrolment of a textured eye (split into Ticket and Receipt) and the
// enciphered match template of another capture of it (shifted and noisier). `made` is false when the split
// failed.
struct GenuinePair {
    explicit GenuinePair(std::uint64_t eyeSeed = 5)
    {
        const Strip eye = MakeTexturedStrip(eyeSeed);
        std::vector<std::uint8_t> record = EnrolmentRecord(eye);
        made = Split(record, enrolment) == 0;
        probe = MatchTemplate(MakeCapture(eye, 3.0, 10.0, 6));
    }
    PinnedEnvironment env;
    SplitHandle enrolment;
    std::vector<std::uint8_t> probe;
    bool made = false;
};

}  // namespace TemplateTest
