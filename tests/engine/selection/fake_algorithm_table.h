// A scripted algorithm table for the selection tests. Each value's 640 x 480 image carries a tag in its
// first four bytes; eye location and extraction answer by the tag's script, write the tag into the
// templates they make, and log their calls. The pair check answers by the two templates' tags.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/selection/image_value.h"
#include "template/algorithm_table.h"
#include "testsupport/wait_bound.h"

namespace SelectionTest {

using Corvane::CompareResult;
using Corvane::EyeImageInput;
using Corvane::EyeInfo;
using Corvane::TemplateBuffer;

// Pupil (320, 240) r 40 and iris (320, 240) r 120, with a usable-iris percentage.
inline EyeInfo StandardEye(double usable = 95.0)
{
    EyeInfo e;
    e.found = 1;
    e.irisFound = 1;
    e.pupilX = 320;
    e.pupilY = 240;
    e.pupilRadius = 40;
    e.irisX = 320;
    e.irisY = 240;
    e.irisRadius = 120;
    e.usableIrisPercentage = usable;
    return e;
}

// By default both steps find the standard eye and return kTemplateOk. extractSleepMs holds an
// extraction in progress so a test can act while it runs.
struct EyeScript {
    int locateResult = Corvane::kTemplateOk;
    EyeInfo located = StandardEye();
    int extractResult = Corvane::kTemplateOk;
    EyeInfo extracted = StandardEye();
    int extractSleepMs = 0;
};

// A pair with no script answers kTemplateOk with score 0.5.
struct PairScript {
    int result = Corvane::kTemplateOk;
    double score = 0.5;  // far outside the pair window
};

class FakeTable {
public:
    // The table's entries are plain function pointers with no context, so they reach the scripts
    // and logs through this single instance.
    static FakeTable& Get()
    {
        static FakeTable table;
        return table;
    }

    // Forgets scripts and logs; every slot present.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts.clear();
        m_pairs.clear();
        m_locateLog.clear();
        m_extractLog.clear();
        m_pairLog.clear();
        // Reset also rebuilds `table`, undoing any entry a test replaced.
        table = MakeTable();
    }

    // A later script for the same tag replaces the earlier one.
    void Script(std::uint32_t tag, const EyeScript& script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts[tag] = script;
    }
    void ScriptPair(std::uint32_t enrolTag, std::uint32_t matchTag, const PairScript& script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The key is ordered, so (enrol, match) and (match, enrol) are separate pairs.
        m_pairs[{enrolTag, matchTag}] = script;
    }

    std::vector<std::uint32_t> LocateLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The logs are returned as copies, so callers read them outside the lock.
        return m_locateLog;
    }
    std::vector<std::uint32_t> ExtractLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_extractLog;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> PairLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pairLog;
    }

    // Waits (bounded, longer under the sanitizers) until `n` extractions have begun.
    bool WaitForExtractions(std::size_t n, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate makes the wait return at once if n is already reached and ignores spurious
        // wakeups.
        return m_changed.wait_for(lock, Corvane::testsupport::WaitBound(std::chrono::milliseconds(timeoutMs)),
                                  [&] { return m_extractLog.size() >= n; });
    }

    // Public so tests can hand it to the code under test and replace single entries.
    Corvane::AlgorithmTable table = MakeTable();

private:
    static Corvane::AlgorithmTable MakeTable()
    {
        Corvane::AlgorithmTable t{};
        // The fixed sizes are at least four bytes, so a tag fits in every template.
        t.getEnrolTemplateSize = [] { return 624; };
        t.getProbeTemplateSize = [] { return 7536; };
        t.generateProbeTemplate = &GenerateProbe;
        t.generateTemplates = &GenerateBoth;
        t.verifyTemplatePair = &Verify;
        t.locateEye = &Locate;
        return t;
    }

    static std::uint32_t TagOf(const std::uint8_t* bytes)
    {
        std::uint32_t tag;
        // memcpy reads the four bytes with no alignment need, in host byte order, matching how Tag
        // writes them.
        std::memcpy(&tag, bytes, sizeof tag);
        return tag;
    }

    EyeScript ScriptOf(std::uint32_t tag)
    {
        // The caller must hold m_mutex. An unscripted tag gets the default script.
        const auto it = m_scripts.find(tag);
        return it == m_scripts.end() ? EyeScript{} : it->second;
    }

    static int Locate(const EyeImageInput* image, EyeInfo* eye, int)
    {
        FakeTable& self = Get();
        const std::uint32_t tag = TagOf(image->pixels);
        EyeScript script;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            self.m_locateLog.push_back(tag);
            script = self.ScriptOf(tag);
        }
        // The notify comes after the lock is released, and it wakes WaitForExtractions.
        self.m_changed.notify_all();
        *eye = script.located;
        return script.locateResult;
    }

    static int Extract(const EyeImageInput* image, TemplateBuffer* enrol, TemplateBuffer* match, EyeInfo* eye)
    {
        FakeTable& self = Get();
        const std::uint32_t tag = TagOf(image->pixels);
        EyeScript script;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            self.m_extractLog.push_back(tag);
            script = self.ScriptOf(tag);
        }
        self.m_changed.notify_all();
        // The sleep runs outside the lock, so other threads can log and read while this extraction
        // is held.
        if (script.extractSleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.extractSleepMs));
        *eye = script.extracted;
        for (TemplateBuffer* b : {enrol, match})
            if (b && b->data && b->length >= 4) std::memcpy(b->data, &tag, sizeof tag);
        return script.extractResult;
    }

    static int GenerateProbe(const EyeImageInput* image, TemplateBuffer* match, EyeInfo* eye)
    {
        // The enrol buffer is passed as null, so only the match template receives the tag.
        return Extract(image, nullptr, match, eye);
    }
    static int GenerateBoth(const EyeImageInput* image, TemplateBuffer* enrol, TemplateBuffer* match, EyeInfo* eye)
    {
        return Extract(image, enrol, match, eye);
    }

    static int Verify(const TemplateBuffer* enrol, const TemplateBuffer* match, CompareResult* result)
    {
        FakeTable& self = Get();
        // The tags are read without a length check, so both templates must hold at least four
        // bytes.
        const std::uint32_t e = TagOf(enrol->data), m = TagOf(match->data);
        PairScript script;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            self.m_pairLog.emplace_back(e, m);
            const auto it = self.m_pairs.find({e, m});
            if (it != self.m_pairs.end()) script = it->second;
        }
        // The score is written even when the scripted result is an error.
        result->score = script.score;
        return script.result;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint32_t, EyeScript> m_scripts;
    std::map<std::pair<std::uint32_t, std::uint32_t>, PairScript> m_pairs;
    std::vector<std::uint32_t> m_locateLog;
    std::vector<std::uint32_t> m_extractLog;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairLog;
};

// Writes a value's tag into its 640 x 480 image.
inline void Tag(Corvane::CImageValue& value, std::uint32_t tag) { std::memcpy(value.grey.data, &tag, sizeof tag); }

inline std::uint32_t TagOfTemplate(const Corvane::CByteBlock& block)
{
    std::uint32_t tag = 0;
    // An empty or shorter-than-four-byte block yields tag 0.
    if (block.data && block.count >= 4) std::memcpy(&tag, block.data, sizeof tag);
    return tag;
}

}  // namespace SelectionTest
