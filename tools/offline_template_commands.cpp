#include "tools/offline_template_commands.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "template/algorithm_table.h"
#include "template/clock_and_random.h"
#include "template/cipher_settings.h"
#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/template_record.h"
#include "template/ticket_receipt.h"
#include "template/work_buffer.h"

namespace Corvane {
namespace Offline {

namespace {

namespace fs = std::filesystem;

struct SplitRecordDeleter {
    void operator()(SplitRecord* split) const { FreeSplitRecord(split); }
};
using SplitRecordPtr = std::unique_ptr<SplitRecord, SplitRecordDeleter>;

// The comparison's preset, reported when a step before it failed.
constexpr CompareResult kPresetResult{0, 2.0, 2.0, 1000.0};

// A probe older than this (by the clock the template records are dated with) is made again before its
// next comparison: match templates are refused from 600 s on, and no comparison may fail for the time a
// long run takes.
constexpr double kProbeRefreshSeconds = 60.0;

// What each result code the commands can print means.
struct ResultCodeRow {
    int rc;
    const char* meaning;
};

constexpr ResultCodeRow kResultCodes[] = {
    {kTemplateOk, "done: enrolled, or compared (matched says whether the images matched)"},
    {kTemplateFailed, "an engine step failed"},
    {kTemplateExtractionFailed, "no iris template could be made (pupil or iris not found, or the iris not coded)"},
    {kTemplateBadEnrolment, "the enrolment template is damaged"},
    {kTemplateBadMatch, "the match template is damaged"},
    {kTemplateTicketCipherFailed, "the ticket could not be enciphered or deciphered"},
    {kTemplateReceiptCipherFailed, "the receipt could not be enciphered or deciphered"},
    {kTemplateCheckWordMismatch, "the ticket and the receipt do not belong together"},
    {kTemplateBadDates, "the enrolment template's dates are invalid"},
    {kTemplateBadRebuiltPayload, "the ticket and receipt do not rebuild an enrolment template"},
    {kTemplateBadTrailer, "the receipt's trailer is damaged"},
    {kTemplateNoMatchResult, "the two templates share no usable code bits"},
    {kTemplateIdentical, "the two templates are identical (the same image twice)"},
    {kTemplateStale, "the match template is 600 s old or more, or dated in the future"},
};

// Loads an eye image, or says in `problem` why it cannot be used.
std::optional<GreyImage> LoadEyeImage(const std::string& path, std::string& problem)
{
    GreyImage image;
    if (!ReadGreyImageFile(path, kEyeImageSize, image, &problem)) return std::nullopt;
    return image;
}

// LoadEyeImage, with the problem written to `err`.
std::optional<GreyImage> LoadOrExplain(const std::string& path, std::ostream& err)
{
    std::string problem;
    std::optional<GreyImage> image = LoadEyeImage(path, problem);
    if (!image) ReportError(err, path, problem);
    return image;
}

// True when template buffers can be enciphered; otherwise says why on `err` (never key material).
bool SettingsUsable(std::ostream& err)
{
    TemplateSettingsRefusal refusal;
    if (CheckTemplateSettings(&refusal)) return true;
    ReportError(err, refusal.file, "template cipher settings refused: " + refusal.reason);
    return false;
}

EyeImageInput InputOf(const GreyImage& image)
{
    return EyeImageInput{image.pixels.data(), image.width, image.height, nullptr, 0};
}

// An enrolment as the engine makes it: slot 10 into a plain record, then the split into Ticket and Receipt.
struct Enrolment {
    int rc = kTemplateFailed;
    SplitRecordPtr split;
};

Enrolment Enrol(const GreyImage& image)
{
    Enrolment enrolment;
    const AlgorithmTable* table = GetAlgorithmTable();
    CWorkBuffer enrolRecord(kEnrolRecordBytes);
    CWorkBuffer matchRecord(kMatchRecordBytes);
    TemplateBuffer enrol{enrolRecord.data(), static_cast<std::int32_t>(enrolRecord.size())};
    TemplateBuffer match{matchRecord.data(), static_cast<std::int32_t>(matchRecord.size())};
    const EyeImageInput input = InputOf(image);
    enrolment.rc = table->generateTemplates(&input, &enrol, &match, nullptr);
    if (enrolment.rc != kTemplateOk) return enrolment;

    enrolment.split.reset(NewSplitRecord(kEngineTurnMode, kEngineSplitIndex));
    if (!enrolment.split) {
        enrolment.rc = kTemplateFailed;
        return enrolment;
    }
    enrolment.rc = SplitEnrolTemplate(&enrol, enrolment.split.get());
    return enrolment;
}

// A match template as the engine makes it: slot 9.
struct Probe {
    int rc = kTemplateFailed;
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(kMatchRecordBytes);
};

Probe MakeProbe(const GreyImage& image)
{
    Probe probe;
    TemplateBuffer output{probe.record.data(), static_cast<std::int32_t>(probe.record.size())};
    const EyeImageInput input = InputOf(image);
    probe.rc = GetAlgorithmTable()->generateProbeTemplate(&input, &output, nullptr);
    return probe;
}

// The comparison behind Vextor3_Compare, or the code of the step that failed before it.
int Compare(const Enrolment& enrolment, Probe& probe, CompareResult& result)
{
    result = kPresetResult;
    if (enrolment.rc != kTemplateOk) return enrolment.rc;
    if (probe.rc != kTemplateOk) return probe.rc;
    TemplateBuffer match{probe.record.data(), static_cast<std::int32_t>(probe.record.size())};
    return CompareSplitTemplates(enrolment.split.get(), &match, &result);
}

std::string Hex(const TemplateBuffer& buffer)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::int32_t i = 0; i < buffer.length; ++i) {
        text += digits[buffer.data[i] >> 4];
        text += digits[buffer.data[i] & 15];
    }
    return text;
}

// A number as JSON and CSV take it (the results are always finite).
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Why a comparison that ran did not match, from the limits the decision applies.
std::string RejectionReason(const CompareResult& result)
{
    const std::string limit = Number(kMatchDistanceLimit);
    if (result.distance >= kMatchDistanceLimit)
        return "the distance " + Number(result.distance) + " is not below " + limit;
    if (result.maskedPercentage > kMaxMaskedPercentage)
        return Number(result.maskedPercentage) + " % of the code bits are masked, more than " +
               Number(kMaxMaskedPercentage) + " %";
    return "the normalised distance is not below " + limit;
}

}  // namespace

const char* ResultCodeText(int rc)
{
    for (const ResultCodeRow& row : kResultCodes)
        if (row.rc == rc) return row.meaning;
    return "unknown code";
}

std::string ResultCodeHelp()
{
    std::string text;
    for (const ResultCodeRow& row : kResultCodes) {
        char code[16];
        std::snprintf(code, sizeof code, "%6d", row.rc);
        text += std::string("  ") + code + "  " + row.meaning + "\n";
    }
    return text;
}

int EnrolCommand(const std::string& imagePath, std::ostream& out, std::ostream& err)
{
    if (!SettingsUsable(err)) return kExitRefusedSettings;
    const std::optional<GreyImage> image = LoadOrExplain(imagePath, err);
    if (!image) return kExitBadInput;
    const Enrolment enrolment = Enrol(*image);
    std::string ticket, receipt;
    if (enrolment.rc == kTemplateOk) {
        ticket = Hex(*enrolment.split->ticket);
        receipt = Hex(*enrolment.split->receipt);
    }
    out << "{\"rc\":" << enrolment.rc << ",\"ticket\":\"" << ticket << "\",\"receipt\":\"" << receipt << '"';
    if (enrolment.rc != kTemplateOk) out << ",\"reason\":" << JsonString(ResultCodeText(enrolment.rc));
    out << "}\n";
    out.flush();
    return enrolment.rc == kTemplateOk ? kExitDone : kExitNotDone;
}

int CompareCommand(const std::string& enrolPath, const std::string& probePath, std::ostream& out, std::ostream& err)
{
    if (!SettingsUsable(err)) return kExitRefusedSettings;
    const std::optional<GreyImage> enrolImage = LoadOrExplain(enrolPath, err);
    const std::optional<GreyImage> probeImage = LoadOrExplain(probePath, err);
    if (!enrolImage || !probeImage) return kExitBadInput;

    const Enrolment enrolment = Enrol(*enrolImage);
    Probe probe = MakeProbe(*probeImage);
    CompareResult result;
    const int rc = Compare(enrolment, probe, result);
    const bool matched = rc == kTemplateOk && result.matched == 1;
    out << "{\"rc\":" << rc << ",\"matched\":" << static_cast<int>(result.matched)
        << ",\"score\":" << Number(result.score) << ",\"distance\":" << Number(result.distance)
        << ",\"masked\":" << Number(result.maskedPercentage);
    if (!matched)
        out << ",\"reason\":" << JsonString(rc != kTemplateOk ? ResultCodeText(rc) : RejectionReason(result));
    out << "}\n";
    out.flush();
    return matched ? kExitDone : kExitNotDone;
}

namespace {

// The usable images of a folder and their enrolments, shared by the workers of `pairs`.
struct PairsRun {
    std::vector<fs::path> files;
    std::vector<std::string> names;
    std::vector<std::string> problems;  // empty for an image that was enrolled
    std::vector<Enrolment> enrolments;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    std::mutex outputLock;
};

// Runs task(i) for i in 0..count-1 on `workers` threads, each taking the next index when it is free.
template <class Task>
void RunInParallel(std::size_t count, unsigned workers, Task task)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    std::vector<std::thread> threads;
    const unsigned extra = static_cast<unsigned>(std::min<std::size_t>(workers, count)) - (count > 0 ? 1 : 0);
    for (unsigned t = 0; t < extra; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones running share the rest
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

void EnrolOne(PairsRun& run, std::size_t i)
{
    try {
        std::string problem;
        const std::optional<GreyImage> image = LoadEyeImage(run.files[i].string(), problem);
        if (image)
            run.enrolments[i] = Enrol(*image);
        else
            run.problems[i] = problem;
    } catch (const std::exception& e) {
        run.problems[i] = e.what();
    } catch (...) {
        run.problems[i] = "the enrolment failed";
    }
}

// Makes the probe of image j and compares it with every other enrolment, writing each row at once.
void ProbeOne(PairsRun& run, std::size_t j)
{
    if (!run.problems[j].empty()) return;
    std::optional<GreyImage> image;
    std::string problem;
    try {
        image = LoadEyeImage(run.files[j].string(), problem);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!image) {
        std::lock_guard<std::mutex> guard(run.outputLock);
        ReportError(*run.err, run.files[j].string(), problem + " (read again as a probe; skipped)");
        return;
    }
    std::time_t madeAt = CurrentTime();
    Probe probe = MakeProbe(*image);
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        if (i == j || !run.problems[i].empty()) continue;
        const double age = std::difftime(CurrentTime(), madeAt);
        if (age >= kProbeRefreshSeconds || age < 0) {  // a clock set back counts as old too
            madeAt = CurrentTime();
            probe = MakeProbe(*image);
        }
        CompareResult result;
        const int rc = Compare(run.enrolments[i], probe, result);
        std::lock_guard<std::mutex> guard(run.outputLock);
        *run.out << CsvField(run.names[i]) << ',' << CsvField(run.names[j]) << ',' << rc << ','
                 << static_cast<int>(result.matched) << ',' << Number(result.score) << ','
                 << Number(result.distance) << ',' << Number(result.maskedPercentage) << '\n';
        run.out->flush();
    }
}

}  // namespace

int PairsCommand(const std::string& folder, std::ostream& out, std::ostream& err, unsigned workers)
{
    if (!SettingsUsable(err)) return kExitRefusedSettings;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return ReportError(err, folder, "not a folder");
    PairsRun run;
    run.out = &out;
    run.err = &err;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) run.files.push_back(it->path());
    }
    if (ec) return ReportError(err, folder, "cannot list the folder: " + ec.message());
    std::sort(run.files.begin(), run.files.end());
    for (const fs::path& file : run.files) run.names.push_back(file.filename().string());
    run.problems.resize(run.files.size());
    run.enrolments.resize(run.files.size());
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());

    RunInParallel(run.files.size(), workers, [&](std::size_t i) { EnrolOne(run, i); });
    for (std::size_t i = 0; i < run.files.size(); ++i)
        if (!run.problems[i].empty()) ReportError(err, run.files[i].string(), run.problems[i] + " (skipped)");

    out << "enrol,probe,rc,matched,score,distance,masked\n";
    out.flush();
    RunInParallel(run.files.size(), workers, [&](std::size_t j) { ProbeOne(run, j); });
    return kExitDone;
}

}  // namespace Offline
}  // namespace Corvane
