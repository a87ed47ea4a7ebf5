#include "tools/offline_template_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "template/algorithm_table.h"
#include "template/cipher_settings.h"
#include "template/compare_entries.h"
#include "template/template_record.h"
#include "template/ticket_receipt.h"
#include "template/work_buffer.h"
#include "testsupport/image_io.h"

namespace Corvane {
namespace Offline {

namespace {

namespace fs = std::filesystem;
using testsupport::GreyImage;

struct SplitRecordDeleter {
    void operator()(SplitRecord* split) const { FreeSplitRecord(split); }
};
using SplitRecordPtr = std::unique_ptr<SplitRecord, SplitRecordDeleter>;

// The comparison's preset, reported when a step before it failed.
constexpr CompareResult kPresetResult{0, 2.0, 2.0, 1000.0};

// Loads an eye image, or says in `problem` why it cannot be used.
std::optional<GreyImage> LoadEyeImage(const std::string& path, std::string& problem)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        problem = "no such file";
        return std::nullopt;
    }
    GreyImage image;
    try {
        image = testsupport::LoadGreyImage(path);
    } catch (const std::exception& e) {
        problem = std::string("cannot read the image (") + e.what() + ")";
        return std::nullopt;
    }
    if (image.width != kOfflineImageWidth || image.height != kOfflineImageHeight) {
        problem = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", not " +
                  std::to_string(kOfflineImageWidth) + " x " + std::to_string(kOfflineImageHeight);
        return std::nullopt;
    }
    return image;
}

// LoadEyeImage, with the problem written to `err`.
std::optional<GreyImage> LoadOrExplain(const std::string& path, std::ostream& err)
{
    std::string problem;
    std::optional<GreyImage> image = LoadEyeImage(path, problem);
    if (!image) err << "iris-offline: " << path << ": " << problem << "\n";
    return image;
}

// True when template buffers can be enciphered; otherwise says why on `err` (never key material).
bool SettingsUsable(std::ostream& err)
{
    TemplateSettingsRefusal refusal;
    if (CheckTemplateSettings(&refusal)) return true;
    err << "iris-offline: " << refusal.file << ": template cipher settings refused: " << refusal.reason << "\n";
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
    CWorkBuffer enrolRecord(kEnrolRecordBytes, CWorkBuffer::Disposal::Wipe);
    CWorkBuffer matchRecord(kMatchRecordBytes, CWorkBuffer::Disposal::Wipe);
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

}  // namespace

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
    out << "{\"rc\":" << enrolment.rc << ",\"ticket\":\"" << ticket << "\",\"receipt\":\"" << receipt << "\"}\n";
    out.flush();
    return kExitDone;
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
    out << "{\"rc\":" << rc << ",\"matched\":" << static_cast<int>(result.matched)
        << ",\"score\":" << Number(result.score) << ",\"distance\":" << Number(result.distance)
        << ",\"masked\":" << Number(result.maskedPercentage) << "}\n";
    out.flush();
    return kExitDone;
}

int PairsCommand(const std::string& folder, std::ostream& out, std::ostream& err)
{
    if (!SettingsUsable(err)) return kExitRefusedSettings;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        err << "iris-offline: " << folder << ": not a folder\n";
        return kExitBadInput;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path());
    }
    if (ec) {
        err << "iris-offline: " << folder << ": cannot list the folder (" << ec.message() << ")\n";
        return kExitBadInput;
    }
    std::sort(files.begin(), files.end());

    std::vector<std::string> names;
    std::vector<Enrolment> enrolments;
    std::vector<Probe> probes;
    for (const fs::path& file : files) {
        std::string problem;
        const std::optional<GreyImage> image = LoadEyeImage(file.string(), problem);
        if (!image) {
            err << "iris-offline: skipping " << file.filename().string() << ": " << problem << "\n";
            continue;
        }
        names.push_back(file.filename().string());
        enrolments.push_back(Enrol(*image));
        probes.push_back(MakeProbe(*image));
    }

    out << "enrol,probe,rc,matched,score,distance,masked\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (i == j) continue;
            CompareResult result;
            const int rc = Compare(enrolments[i], probes[j], result);
            out << CsvField(names[i]) << ',' << CsvField(names[j]) << ',' << rc << ','
                << static_cast<int>(result.matched) << ',' << Number(result.score) << ','
                << Number(result.distance) << ',' << Number(result.maskedPercentage) << '\n';
        }
    }
    out.flush();
    return kExitDone;
}

}  // namespace Offline
}  // namespace Corvane
