// eye-survey: how well the synthetic eyes tell people apart on the engine's template road.
//
//   eye-survey [--seeds N] [--first S] [--captures K] [--threads T] [--settings FILE | --test-key]
//
// Makes captures 0 .. K-1 of the eyes S .. S+N-1 (defaults: 200 eyes from 1, and every capture a run of the
// simulated camera can show), enrols every capture as the engine does (slot 10, then the split into Ticket
// and Receipt), makes its match template (slot 9) and compares every enrolment with the match template of
// every other capture. Pairs of one eye are genuine, all others impostors. It also measures each eye's
// texture in 10 px blocks and runs the eyelid search on the lid-free eye. Prints a summary; the closest
// impostor pairs are listed.
// Seeds from 0, up to 100000 eyes, 2 to 100 captures (genuine pairs need two), 1 to 256 threads.
// The template settings: template-cipher.cfg in the state folder named beside the program, the file
// --settings names, or the built-in test key with --test-key (said on standard error).
// Exit statuses: kDetailsEnd below.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/synthetic_frame_source.h"
#include "segmentation/eyelid_finder.h"
#include "template/algorithm_table.h"
#include "template/clock_and_random.h"
#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/template_record.h"
#include "template/ticket_receipt.h"
#include "testsupport/iris_block_statistics.h"
#include "testsupport/synthetic_eye.h"
#include "tools/tool_arguments.h"
#include "tools/tool_output.h"
#include "tools/tool_settings.h"

namespace {

using namespace Corvane;
using namespace Corvane::testsupport;
using Corvane::Offline::ParseCount;

constexpr char kTool[] = "eye-survey";

struct SplitRecordDeleter {
    void operator()(SplitRecord* split) const { FreeSplitRecord(split); }
};

// What the engine keeps of one capture: its Ticket and Receipt, its match template, and the codes.
struct Capture {
    std::uint32_t eye = 0, index = 0;
    int enrolRc = kTemplateFailed, probeRc = kTemplateFailed;
    std::unique_ptr<SplitRecord, SplitRecordDeleter> split;
    std::vector<std::uint8_t> probe = std::vector<std::uint8_t>(kMatchRecordBytes);
};

void EnrolAndProbe(const GreyImage& image, Capture& capture)
{
    const AlgorithmTable* table = GetAlgorithmTable();
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    std::vector<std::uint8_t> enrolRecord(kEnrolRecordBytes), matchRecord(kMatchRecordBytes);
    TemplateBuffer enrol{enrolRecord.data(), static_cast<std::int32_t>(enrolRecord.size())};
    TemplateBuffer match{matchRecord.data(), static_cast<std::int32_t>(matchRecord.size())};
    capture.enrolRc = table->generateTemplates(&input, &enrol, &match, nullptr);
    if (capture.enrolRc == kTemplateOk) {
        capture.split.reset(NewSplitRecord(kEngineTurnMode, kEngineSplitIndex));
        capture.enrolRc = capture.split ? SplitEnrolTemplate(&enrol, capture.split.get()) : kTemplateFailed;
    }
    TemplateBuffer probe{capture.probe.data(), static_cast<std::int32_t>(capture.probe.size())};
    capture.probeRc = table->generateProbeTemplate(&input, &probe, nullptr);
}

// Runs work(i) for i in 0 .. count-1 on `threads` threads.
void ForEachIndex(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        });
    for (std::thread& thread : pool) thread.join();
}

struct Comparison {
    double distance = 0;
    bool matched = false;
    int rc = 0;
    std::size_t enrol = 0, probe = 0;
};

double Quantile(std::vector<double> values, double q)
{
    if (values.empty()) return 0;
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(q * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

std::string CaptureName(const Capture& c) { return std::to_string(c.eye) + "/" + std::to_string(c.index); }

// What the command line asks for.
struct SurveyArgs {
    std::uint32_t seeds = 200, first = 1, captures = Platform::Capture::kSyntheticCaptures;
    std::uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
};

constexpr char kUsage[] =
    "usage: eye-survey [--seeds N] [--first S] [--captures K] [--threads T] [--settings FILE | --test-key]\n"
    "       eye-survey -h | --help | --version\n";
constexpr char kDetailsStart[] =
    "Compares every capture of the synthetic eyes S .. S+N-1 (default 1 .. 200, and every\n"
    "capture a run of the simulated camera can show; threads: every core) with every other\n"
    "on the template road and prints the genuine and impostor distances, the texture's\n"
    "block statistics and the eyelid search's result on the lid-free eyes.\n\n";
constexpr char kDetailsEnd[] =
    "Exit status:\n"
    "  0  every genuine pair matched and no impostor did\n"
    "  1  a capture could not be enrolled or probed, a genuine pair did not match, or an impostor pair did\n"
    "  2  bad arguments or refused settings\n";

// A whole-number option and its range.
struct CountOption {
    const char* name;
    std::uint32_t low, high;
    std::uint32_t SurveyArgs::*field;
};

constexpr CountOption kCounts[] = {
    {"--seeds", 1, 100000, &SurveyArgs::seeds},
    {"--first", 0, 0xFFFFFFFFu, &SurveyArgs::first},
    {"--captures", 2, 100, &SurveyArgs::captures},
    {"--threads", 1, 256, &SurveyArgs::threads},
};

// Reads the command line into `args` and puts the template settings in force. Returns an exit status when
// the program ends here (help shown, bad arguments or refused settings reported), nothing to go on.
std::optional<int> ParseSurveyArgs(int argc, char** argv, SurveyArgs& args)
{
    const std::string details = std::string(kDetailsStart) + Offline::kSettingsHelp + kDetailsEnd;
    Offline::ToolSyntax syntax{kTool, kUsage, details.c_str(), IRIS_VERSION,
                               {Offline::kSettingsOption, Offline::kTestKeyOption}};
    for (const CountOption& count : kCounts) syntax.options.push_back({count.name, true});
    Offline::ToolArguments given;
    if (const std::optional<int> status = Offline::ReadToolArguments(argc, argv, syntax, given, std::cout, std::cerr))
        return status;
    if (!given.plain.empty()) return Offline::RefuseArguments(syntax, "unknown argument " + given.plain[0], std::cerr);
    for (const CountOption& count : kCounts) {
        const std::string* text = given.Value(count.name);
        if (!text) continue;
        const std::optional<std::uint32_t> number = ParseCount(text->c_str(), count.low, count.high);
        if (!number)
            return Offline::RefuseArguments(syntax, std::string(count.name) + " needs a whole number from " +
                                                        std::to_string(count.low) + " to " + std::to_string(count.high),
                                            std::cerr);
        args.*count.field = *number;
    }
    if (args.first > 0xFFFFFFFFu - (args.seeds - 1))
        return Offline::RefuseArguments(syntax, "the seeds run past 4294967295", std::cerr);
    return Offline::UseTemplateSettings(given, syntax, std::cerr);
}

// Each eye's texture in 10 px blocks and whether the eyelid search finds a lid on the lid-free eye.
struct EyeChecks {
    std::vector<IrisBlockStatistics> blocks;
    std::vector<char> upperLidFound, lowerLidFound;
};

// The texture and eyelid checks of eye e (seed first + e).
void CheckEye(std::uint32_t seed, std::size_t e, EyeChecks& checks)
{
    SyntheticEyeParams p = EyeOf(seed);
    const GreyImage eye = MakeSyntheticEye(p);
    CEyelidCircles circles;
    circles.pupil = CCircleRecord{p.eyeX + p.pupilOffsetX, p.eyeY + p.pupilOffsetY, p.pupilRadius};
    circles.iris = CCircleRecord{p.eyeX, p.eyeY, p.irisRadius};
    const CCurveCoefficients none{0, 0, -12345};
    CCurveCoefficients upper = none, lower = none;
    FitEyelidCurves(circles, upper, lower, CImageView(eye.pixels.data(), eye.width, eye.height));
    checks.upperLidFound[e] = upper.c != none.c;
    checks.lowerLidFound[e] = lower.c != none.c;
    p.noiseSigma = 0;
    checks.blocks[e] = MeasureIrisBlocks(MakeSyntheticEye(p), p.eyeX, p.eyeY, p.pupilRadius + 6, p.irisRadius - 6);
}

// Every enrolment against every other capture's match template, one row per enrolment.
std::vector<std::vector<Comparison>> CompareAll(std::vector<Capture>& shots, unsigned threads)
{
    std::vector<std::vector<Comparison>> rows(shots.size());
    ForEachIndex(shots.size(), threads, [&](std::size_t i) {
        if (!shots[i].split) return;
        for (std::size_t j = 0; j < shots.size(); ++j) {
            if (j == i || shots[j].probeRc != kTemplateOk) continue;
            TemplateBuffer match{shots[j].probe.data(), static_cast<std::int32_t>(shots[j].probe.size())};
            CompareResult result;
            const int rc = CompareSplitTemplates(shots[i].split.get(), &match, &result);
            rows[i].push_back({result.distance, result.matched == 1, rc, i, j});
        }
    });
    return rows;
}

// The comparisons sorted into genuine and impostor distances, with the counts and the 8 closest impostors.
struct Tally {
    std::vector<double> genuine, impostor;
    std::vector<Comparison> closestImpostors;
    int genuineMatched = 0, impostorMatched = 0, identical = 0, otherCodes = 0;
};

Tally TallyComparisons(const std::vector<std::vector<Comparison>>& rows, const std::vector<Capture>& shots)
{
    Tally t;
    auto closer = [](const Comparison& a, const Comparison& b) { return a.distance < b.distance; };
    for (const auto& row : rows)
        for (const Comparison& c : row) {
            if (c.rc != kTemplateOk) {
                ++t.otherCodes;
                t.identical += c.rc == kTemplateIdentical;
                continue;
            }
            if (shots[c.enrol].eye == shots[c.probe].eye) {
                t.genuine.push_back(c.distance);
                t.genuineMatched += c.matched;
                continue;
            }
            t.impostor.push_back(c.distance);
            t.impostorMatched += c.matched;
            t.closestImpostors.push_back(c);
            if (t.closestImpostors.size() > 64) {
                std::sort(t.closestImpostors.begin(), t.closestImpostors.end(), closer);
                t.closestImpostors.resize(8);
            }
        }
    std::sort(t.closestImpostors.begin(), t.closestImpostors.end(), closer);
    if (t.closestImpostors.size() > 8) t.closestImpostors.resize(8);
    return t;
}

void PrintEyeChecks(const EyeChecks& checks)
{
    std::vector<double> correlations, blockStds;
    for (const IrisBlockStatistics& b : checks.blocks) {
        correlations.push_back(b.neighbourCorrelation);
        blockStds.push_back(b.blockStd);
    }
    const auto upperLids = std::count(checks.upperLidFound.begin(), checks.upperLidFound.end(), 1);
    const auto lowerLids = std::count(checks.lowerLidFound.begin(), checks.lowerLidFound.end(), 1);
    std::printf("texture in 10 px blocks: neighbour correlation %.3f / %.3f / %.3f, block std %.2f / %.2f / %.2f "
                "(min / median / max)\n",
                Quantile(correlations, 0), Quantile(correlations, 0.5), Quantile(correlations, 1),
                Quantile(blockStds, 0), Quantile(blockStds, 0.5), Quantile(blockStds, 1));
    std::printf("lid-free eyes with a lid found: upper %td, lower %td\n", upperLids, lowerLids);
}

void PrintTally(const Tally& t, const std::vector<Capture>& shots)
{
    std::printf("genuine pairs %zu: matched %d; distance min %.4f, median %.4f, max %.4f\n", t.genuine.size(),
                t.genuineMatched, Quantile(t.genuine, 0), Quantile(t.genuine, 0.5), Quantile(t.genuine, 1));
    std::printf("impostor pairs %zu: matched %d; distance min %.4f, 0.1%% %.4f, 1%% %.4f, median %.4f "
                "(limit %.3f)\n",
                t.impostor.size(), t.impostorMatched, Quantile(t.impostor, 0), Quantile(t.impostor, 0.001),
                Quantile(t.impostor, 0.01), Quantile(t.impostor, 0.5), kMatchDistanceLimit);
    if (t.otherCodes > 0)
        std::printf("comparisons with a code other than 0: %d (%d of them identical templates)\n", t.otherCodes,
                    t.identical);
    std::printf("closest impostors (enrolment eye/capture, probe eye/capture):");
    for (const Comparison& c : t.closestImpostors)
        std::printf(" %s-%s %.4f", CaptureName(shots[c.enrol]).c_str(), CaptureName(shots[c.probe]).c_str(),
                    c.distance);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    SurveyArgs args;
    if (const std::optional<int> status = ParseSurveyArgs(argc, argv, args)) return *status;

    // Match templates age; the survey measures the eyes, not how long it runs.
    const std::time_t start = std::time(nullptr);
    SetTimeSource([start] { return start; });

    // Captures, and the texture and eyelid checks of each eye.
    std::vector<Capture> shots(static_cast<std::size_t>(args.seeds) * args.captures);
    EyeChecks checks{std::vector<IrisBlockStatistics>(args.seeds), std::vector<char>(args.seeds, 0),
                     std::vector<char>(args.seeds, 0)};
    ForEachIndex(shots.size() + args.seeds, args.threads, [&](std::size_t i) {
        if (i >= shots.size()) {
            const std::size_t e = i - shots.size();
            CheckEye(args.first + static_cast<std::uint32_t>(e), e, checks);
            return;
        }
        Capture& c = shots[i];
        c.eye = args.first + static_cast<std::uint32_t>(i / args.captures);
        c.index = static_cast<std::uint32_t>(i % args.captures);
        EnrolAndProbe(MakeSyntheticEye(CaptureOf(c.eye, c.index)), c);
    });

    int failures = 0;
    for (const Capture& c : shots)
        if (c.enrolRc != kTemplateOk || c.probeRc != kTemplateOk) {
            ++failures;
            std::printf("capture %s: enrol rc %d, probe rc %d\n", CaptureName(c).c_str(), c.enrolRc, c.probeRc);
        }
    const Tally tally = TallyComparisons(CompareAll(shots, args.threads), shots);

    std::printf("eyes %u (seeds %u..%u), captures %u each, extraction failures %d\n", args.seeds, args.first,
                args.first + args.seeds - 1, args.captures, failures);
    PrintEyeChecks(checks);
    PrintTally(tally, shots);

    const bool separated = failures == 0 && tally.otherCodes == 0 &&
                           tally.genuineMatched == static_cast<int>(tally.genuine.size()) &&
                           tally.impostorMatched == 0;
    return separated ? Offline::kExitDone : Offline::kExitNotDone;
}
