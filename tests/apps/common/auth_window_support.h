// Test helpers for the authentication window: the toolkit offscreen, a fake engine, a temporary program
// folder with its own text-key secret, registrations written as the registration program writes them, and
// a window whose timer the test drives (the one-second wait is recorded, not slept).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "bridge/registration_file.h"
#include "platform/btlib/data_recorder.h"
#include "platform/forms/application.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/label.h"
#include "platform/forms/timer.h"
#include "testsupport/fake_vextor3_engine.h"
#include "testsupport/temp_folder.h"

namespace AuthTest {

using namespace BT_Lib::IRIS;
using namespace std::chrono_literals;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::TempFolder;
using IRIS_App::frmAuth;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
using Platform::Forms::Application;

// A path for a screenshot under the build folder (the folder is made).
inline std::string ScreenshotPath(const std::string& name)
{
    const std::filesystem::path folder(AUTH_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// A registration as the registration program stores it: the id in clear, id and password enciphered,
// ticket and receipt filled with `fill`.
inline S_IRIS_Info Registration(const std::string& id, const std::string& password, std::uint8_t fill)
{
    S_IRIS_Info r;
    r.Usr_ID = id;
    S_Credentials credentials = frmAuth::Encrypt(id, password);
    r.Win_UID = std::move(credentials.Id);
    r.Win_UPW = std::move(credentials.Password);
    r.L_Tckt = ByteArray(304, fill);
    r.L_Rcpt = ByteArray(320, fill);
    return r;
}

// The text key of the installation whose secret the test set (IRIS_Util::Set_Seed_File_Path).
inline Platform::Btlib::AES_256::CKey TextKey()
{
    return Registration_File::Text_Key(frmAuth::SEED_SELECTOR, frmAuth::SEED_CODE);
}

inline S_Rec_Data Record(const S_IRIS_Info& info, int index)
{
    return S_Rec_Data{index, Data_Recorder::Now(), *IRIS_Util::Convert_Object_To_Bytes(info)};
}

class AuthWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Application::Start("apps_common_tests");
    }

    void SetUp() override
    {
        IRIS_Util::Set_Seed_File_Path(m_folder.File("iris-brantor.key"));
        ASSERT_EQ(IRIS_Util::Create_Seed_File(), Platform::Btlib::SecretCreateStatus::Created);
    }
    void TearDown() override
    {
        m_window.reset();
        IRIS_Util::Set_Seed_File_Path("");
    }

    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }

    void WriteRegistrations(const std::vector<S_IRIS_Info>& list)
    {
        std::vector<S_Rec_Data> records;
        for (std::size_t i = 0; i < list.size(); ++i) records.push_back(Record(list[i], static_cast<int>(i)));
        std::string reason;
        ASSERT_TRUE(Data_Recorder::Write_All(DataPath(), records, TextKey(), &reason)) << reason;
    }

    IRIS_App::S_Auth_Services Services()
    {
        IRIS_App::S_Auth_Services services;
        services.engine = &CFakeVextor3Engine::Api();
        services.wait = [this](std::uint32_t ms) { m_waits.push_back(ms); };
        services.exitApplication = [this] { ++m_exits; };
        services.stateFolder = m_folder.Path().string();
        services.problem = [this](const std::string& line) { m_problems.push_back(line); };
        return services;
    }

    // Makes the window; its timer is stopped so that the test gives every tick.
    frmAuth& Open(const std::vector<std::string>& args, bool withReport = true)
    {
        IRIS_App::CB_Redirect report;
        if (withReport) report = [this](const std::string& text) { m_reports.push_back(text); };
        m_window = std::make_unique<frmAuth>(args, report, Services());
        Timer().Stop();
        return *m_window;
    }

    Platform::Forms::Timer& Timer() { return *Platform::Forms::FindTimer(*m_window, "timer1"); }
    Platform::Forms::Label& Label() { return *Platform::Forms::FindControl<Platform::Forms::Label>(*m_window, "lblPrint"); }
    // The label's text when it is shown; "" when hidden.
    std::string Shown() { return Label().Visible() ? Label().Text() : std::string(); }
    void Tick() { Timer().FireTick(); }

    // Lets the fake's callback reach the window's thread and waits for it to finish.
    void Handle()
    {
        ASSERT_TRUE(Application::RunUntil([&] { return m_fake.Idle(); }, 5s));
        Application::DoEvents();
    }

    TempFolder m_folder;
    CFakeVextor3Engine m_fake;
    std::vector<std::string> m_reports;
    std::vector<std::string> m_problems;
    std::vector<std::uint32_t> m_waits;
    int m_exits = 0;
    std::unique_ptr<frmAuth> m_window;
};

}  // namespace AuthTest
