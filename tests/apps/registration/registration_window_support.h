// Test helpers for the registration window: the toolkit offscreen, a fake engine behind the authentication
// windows it opens, a temporary program folder with its own text-key secret, the scripted message box,
// registrations written and read as the programs store them, and screenshots under the build folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "bridge/iris_util.h"
#include "platform/btlib/data_recorder.h"
#include "platform/forms/application.h"
#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/message_box.h"
#include "platform/forms/text_box.h"
#include "platform/forms/timer.h"
#include "testsupport/file_bytes.h"
#include "testsupport/fake_vextor3_engine.h"
#include "testsupport/temp_folder.h"
#include "tests/apps/common/auth_window_support.h"

namespace RegistrationTest {

using namespace BT_Lib::IRIS;
using namespace std::chrono_literals;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::TempFolder;
using IRIS_App::frmAuth;
using IRIS_App::frmMain;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
using Platform::Forms::Application;
namespace Text = IRIS_App::MainText;

// The user running the program in these tests.
constexpr const char* kUser = "Alice";

// The authentication window's helpers: screenshots under this test program's build folder, and a
// registration as the registration program stores it.
using AuthTest::Registration;
using AuthTest::ScreenshotPath;

inline ByteArray Ticket(std::uint8_t fill) { return ByteArray(304, fill); }
inline ByteArray Receipt(std::uint8_t fill) { return ByteArray(320, fill); }

using Corvane::testsupport::ReadFileBytes;

// A registration as stored, with its credentials deciphered.
struct S_Stored {
    std::string id, uid, password;
    ByteArray ticket, receipt;
};

// The enrolment report of the authentication window for a ticket and receipt filled with `fill`.
inline std::string EnrolmentReport(std::uint8_t fill)
{
    return std::string(IRIS_Util::S_TC_MARK) + *IRIS_Util::ToString(Ticket(fill)) + IRIS_Util::E_TC_MARK +
           IRIS_Util::S_RC_MARK + *IRIS_Util::ToString(Receipt(fill)) + IRIS_Util::E_RC_MARK;
}

inline std::string VerificationReport(const std::string& id, const std::string& password)
{
    return std::string(IRIS_Util::S_ID_MARK) + id + IRIS_Util::E_ID_MARK + IRIS_Util::S_PW_MARK + password +
           IRIS_Util::E_PW_MARK;
}

// Every comparison with a ticket filled with `winner` matches; the others do not.
inline CFakeVextor3Engine::CompareScript MatchTicket(std::uint8_t winner)
{
    return [winner](const Corvane::testsupport::FakeCompareCall& call, double* out) {
        if (call.ticket.at(0) != winner) return static_cast<int>(VEXTOR3_E_NO_MATCH);
        *out = 0.1;
        return static_cast<int>(VEXTOR3_OK);
    };
}

// The authentication window's fixture (offscreen toolkit, fake engine, temporary program folder with its
// own text-key secret, registrations written as stored) with a registration window on top.
class RegistrationWindowTest : public AuthTest::AuthWindowTest {
protected:
    void TearDown() override
    {
        m_main.reset();
        AuthWindowTest::TearDown();
    }

    // Every record of the data file, deciphered; the test fails on a record that does not read.
    std::vector<S_Stored> Stored() const
    {
        std::vector<S_Stored> out;
        const Platform::Btlib::S_Rec_File file = Data_Recorder::Read_All(DataPath(), AuthTest::TextKey());
        EXPECT_TRUE(file.Complete);
        for (std::size_t i = 0; i < file.Records.size(); ++i) {
            EXPECT_EQ(file.Records[i].Index, static_cast<int>(i));
            const auto info = IRIS_Util::Convert_Bytes_To_Object<S_IRIS_Info>(file.Records[i].Payload, 0,
                                                                              file.Records[i].Payload.size());
            EXPECT_TRUE(info.has_value());
            if (!info) continue;
            const S_Credentials credentials = frmAuth::Decrypt(info->Win_UID, info->Win_UPW);
            out.push_back(S_Stored{info->Usr_ID.value_or("<null>"), credentials.Id.value_or("<null>"),
                                   credentials.Password.value_or("<null>"),
                                   info->L_Tckt.value_or(ByteArray{}),
                                   info->L_Rcpt.value_or(ByteArray{})});
        }
        return out;
    }

    IRIS_App::S_Main_Services MainServices()
    {
        IRIS_App::S_Main_Services services;
        services.engine = &CFakeVextor3Engine::Api();
        services.stateFolder = m_folder.Path().string();
        services.userName = kUser;
        services.authWait = [this](std::uint32_t ms) { m_waits.push_back(ms); };
        services.problem = [this](const std::string& line) { m_problems.push_back(line); };
        return services;
    }

    // A new registration window, shown (the authentication window's Open is not used here).
    frmMain& Open(const std::vector<std::string>& args = {})
    {
        m_main = std::make_unique<frmMain>(args, MainServices());
        m_main->Show();
        Application::DoEvents();
        return *m_main;
    }
    frmMain& Window() { return *m_main; }

    template <class T>
    T& Find(const std::string& name)
    {
        T* control = Platform::Forms::FindControl<T>(*m_main, name);
        EXPECT_NE(control, nullptr) << name;
        return *control;
    }
    Platform::Forms::ComboBox& IdBox() { return Find<Platform::Forms::ComboBox>("cmbID"); }
    Platform::Forms::TextBox& Box(const std::string& name) { return Find<Platform::Forms::TextBox>(name); }
    std::string Read(const std::string& name) { return *Platform::Forms::ReadText(*m_main, name); }
    std::string Log() { return Read("txtLog"); }
    std::string Focused()
    {
        const Platform::Forms::Control* focused = m_main->ActiveControl();
        return focused ? focused->Name() : std::string("<none>");
    }
    bool Press(const std::string& button) { return Platform::Forms::PressButton(*m_main, button); }
    void SetId(const std::string& id) { IdBox().SetText(id); }
    void SetPasswords(const std::string& first, const std::string& second)
    {
        Box("txtPW1").SetText(first);
        Box("txtPW2").SetText(second);
    }

    // The authentication window now open; its timer is stopped, so the test gives every tick.
    frmAuth& Auth()
    {
        frmAuth* auth = m_main->Frm_Auth();
        // Raised, so the test fails (gtest reports it) instead of going on with no window.
        if (!auth) throw std::runtime_error("no authentication window is open");
        Platform::Forms::FindTimer(*auth, "timer1")->Stop();
        return *auth;
    }
    // The authentication window's next timer round: after a report it closes (or retries).
    void TickAuth()
    {
        Platform::Forms::FindTimer(Auth(), "timer1")->FireTick();
        Application::DoEvents();
    }

    // Closes the authentication window as its user would.
    void CloseAuth()
    {
        Auth().Close();
        Application::DoEvents();
    }

    // Presses "홍채 입력" and has the fake deliver a ticket and receipt filled with `fill`; the enrolment
    // window then closes.
    void Enrol(std::uint8_t fill)
    {
        ASSERT_TRUE(Press("btnOpen"));
        Auth();
        ASSERT_TRUE(m_fake.DeliverEnrolment(Ticket(fill), Receipt(fill)));
        Handle();
        ASSERT_EQ(Read("txtIris"), Text::kIrisCaptured);
        TickAuth();
        ASSERT_EQ(m_main->Frm_Auth(), nullptr);
    }

    // Presses `button` (btnCheck, or btnDel after the box was answered) and has the fake deliver a match
    // template that matches the registrations whose ticket is filled with `winner` (0: none).
    void Verify(const std::string& button, std::uint8_t winner)
    {
        m_fake.SetCompare(MatchTicket(winner));
        ASSERT_TRUE(Press(button));
        Auth();
        ASSERT_TRUE(m_fake.DeliverMatch(ByteArray(7536, 0x4D)));
        Handle();
    }

    void Screenshot(const std::string& name)
    {
        Application::DoEvents();
        EXPECT_TRUE(Platform::Forms::SaveScreenshot(*m_main, ScreenshotPath(name)));
    }

    Platform::Forms::ScriptedMessageBox m_boxes;
    Platform::Forms::ScopedMessageBoxService m_boxService{m_boxes};
    std::unique_ptr<frmMain> m_main;
};

}  // namespace RegistrationTest
