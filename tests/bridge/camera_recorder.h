// Test helper: records what the camera object hands its window (enrolment and match results, log lines),
// from whichever thread it arrives on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/icam_inf.h"

namespace BridgeTest {

using namespace BT_Lib::IRIS;

struct Enrolment {
    NullableBytes ticket, receipt;
    Bitmap image;
};

class CameraRecorder {
public:
    CB_Enroll EnrolCallback()
    {
        return [this](const NullableBytes& t, const NullableBytes& r, const Bitmap& image) {
            std::lock_guard<std::mutex> guard(m_lock);
            enrolments.push_back(Enrolment{t, r, image});
            m_changed.notify_all();
        };
    }
    CB_Match MatchCallback()
    {
        return [this](const S_IRIS_Info* result) {
            std::lock_guard<std::mutex> guard(m_lock);
            matches.push_back(result ? std::optional<S_IRIS_Info>(*result) : std::nullopt);
            m_changed.notify_all();
        };
    }
    CB_Log LogCallback()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_lock);
            log.push_back(line);
        };
    }

    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return log;
    }
    // Copies taken under the lock, after the fake has gone idle.
    std::vector<Enrolment> Enrolments()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return enrolments;
    }
    std::vector<std::optional<S_IRIS_Info>> Matches()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return matches;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Enrolment> enrolments;
    std::vector<std::optional<S_IRIS_Info>> matches;
    std::vector<std::string> log;
};

}  // namespace BridgeTest
