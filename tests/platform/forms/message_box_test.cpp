/*
 * Tests MessageBox::Show and its replaceable service. It covers a scripted service that records
 * each request and hands back queued answers, and scoped installation that restores the previous
 * service. It also covers the real toolkit box answered from a zero-delay timer, and the offscreen
 * case where no one can answer. Boxes are also written to standard error as one line.
 * CapturedStandardError checks this by pointing descriptor 2 at a temporary file while it lives.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "forms_test_support.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/message_box.h"
#include "testsupport/temp_folder.h"

using namespace FormsTest;

namespace {

class MessageBoxes : public FormsTest::FormsTest {};

// Standard error of this process into a file while it lives.
class CapturedStandardError {
public:
    // Buffered stderr output is flushed first so nothing written earlier lands in the file. The
    // original descriptor is kept in m_saved, and the opened file is closed once descriptor 2
    // refers to it.
    CapturedStandardError() : m_path(m_folder.File("err"))
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        // O_CLOEXEC keeps the file from being inherited across exec, and 0600 limits it to this
        // user.
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    // Restores even when Text was never called.
    ~CapturedStandardError() { Restore(); }
    // Brings standard error back and returns what was written meanwhile.
    std::string Text()
    {
        // Standard error is restored before reading, so the file holds everything written while it
        // was redirected.
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void Restore()
    {
        // m_saved at -1 means already restored, so Text followed by the destructor restores only
        // once.
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    // Declared before m_path, so it is constructed first and the File call in the constructor's
    // initialiser can use it.
    Corvane::testsupport::TempFolder m_folder;
    std::string m_path;
    int m_saved = -1;
};

}  // namespace

TEST_F(MessageBoxes, ScriptedBoxesRecordAndAnswerInOrder)
{
    ScriptedMessageBox boxes;
    ScopedMessageBoxService installed(boxes);
    Form owner("frmMain");
    // Answers are consumed in the order queued: Yes for the first box, No for the second.
    boxes.Answer(DialogResult::Yes);
    boxes.Answer(DialogResult::No);
    const std::string question = "alice의 등록정보를 삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.";
    EXPECT_EQ(MessageBox::Show(question, "삭제 확인", MessageBoxButtons::YesNo, MessageBoxIcon::Question, &owner),
              DialogResult::Yes);
    EXPECT_EQ(MessageBox::Show(question, "삭제 확인", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              DialogResult::No);
    EXPECT_EQ(boxes.UnusedAnswers(), 0u);

    // Requests keep the text as given, line breaks included, and the owner's name, which is empty
    // when no owner was passed.
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, question);
    EXPECT_EQ(requests[0].caption, "삭제 확인");
    EXPECT_EQ(requests[0].buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(requests[0].icon, MessageBoxIcon::Question);
    EXPECT_EQ(requests[0].owner, "frmMain");
    EXPECT_EQ(requests[1].owner, "");
}

TEST_F(MessageBoxes, UnscriptedBoxesGetTheirRefusingButton)
{
    ScriptedMessageBox boxes;
    ScopedMessageBoxService installed(boxes);
    const struct {
        MessageBoxButtons buttons;
        DialogResult answer;
    } kRows[] = {
        {MessageBoxButtons::OK, DialogResult::OK},
        {MessageBoxButtons::OKCancel, DialogResult::Cancel},
        {MessageBoxButtons::YesNo, DialogResult::No},
        {MessageBoxButtons::YesNoCancel, DialogResult::Cancel},
    };
    // With nothing queued, each box gets its refusing button: OK when it is the only one, Cancel
    // where offered, otherwise No.
    for (const auto& row : kRows) EXPECT_EQ(MessageBox::Show("?", "", row.buttons), row.answer);
}

TEST_F(MessageBoxes, InstalledServiceIsRestoredAfterwards)
{
    ScriptedMessageBox outer;
    ScopedMessageBoxService outerInstalled(outer);
    {
        ScriptedMessageBox inner;
        ScopedMessageBoxService innerInstalled(inner);
        // The inner service is current only within its scope; leaving the scope puts the outer one
        // back.
        EXPECT_EQ(&MessageBox::Service(), &inner);
    }
    EXPECT_EQ(&MessageBox::Service(), &outer);
}

TEST_F(MessageBoxes, ToolkitBoxShowsTheTextAndReturnsTheButtonPressed)
{
    Form owner("frmMain");
    std::string shownText;
    std::string shownTitle;
    int buttons = 0;
    bool saved = false;
    // Answers the box once it is up, as a user would.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text().toStdString();
        shownTitle = box->windowTitle().toStdString();
        buttons = box->buttons().size();
        saved = box->grab().save(QString::fromStdString(ScreenshotPath("message_box.png")), "PNG");
        box->button(QMessageBox::Yes)->click();
    });
    const DialogResult answer =
        ToolkitMessageBox().Show(MessageBoxRequest{"삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.", "삭제 확인",
                                                   MessageBoxButtons::YesNo, MessageBoxIcon::Question, "frmMain"},
                                 &owner);
    EXPECT_EQ(answer, DialogResult::Yes);
    // The request's CR LF pairs reach the box as plain line feeds.
    EXPECT_EQ(shownText, "삭제하시겠습니까?\n\n   홍채인증 확인 후 삭제됩니다.");
    EXPECT_EQ(shownTitle, "삭제 확인");
    EXPECT_EQ(buttons, 2);
    EXPECT_TRUE(saved);
}

// Offscreen nobody can see a box, let alone answer it: it does not wait, takes the answer of a box closed
// without a choice, and its text (as every box's) goes to standard error on one line.
TEST_F(MessageBoxes, WhereNobodyCanAnswerABoxTakesItsRefusingAnswerAtOnce)
{
    ASSERT_FALSE(Application::PersonCanAnswer()) << "the tests run offscreen";
    const struct {
        MessageBoxButtons buttons;
        DialogResult answer;
        const char* line;
    } rows[] = {
        {MessageBoxButtons::OK, DialogResult::OK, "platform_forms_tests: 홍채등록 - 오류: 홍채인증 프로그램이 이미 실행 중입니다. 종료합니다. (nobody can answer here: OK)\n"},
        {MessageBoxButtons::YesNo, DialogResult::No, "platform_forms_tests: 홍채등록 - 오류: 홍채인증 프로그램이 이미 실행 중입니다. 종료합니다. (nobody can answer here: No)\n"},
        {MessageBoxButtons::OKCancel, DialogResult::Cancel, "(nobody can answer here: Cancel)\n"},
        {MessageBoxButtons::YesNoCancel, DialogResult::Cancel, "(nobody can answer here: Cancel)\n"},
    };
    // For each row, the text's CR LF pairs and the spaces around them collapse to single spaces.
    // This gives one line prefixed with the program name and caption and ended by a note of the
    // answer taken. The OKCancel and YesNoCancel rows check only that ending.
    for (const auto& row : rows) {
        CapturedStandardError err;
        EXPECT_EQ(MessageBox::Show(" 홍채인증 프로그램이 이미 실행 중입니다. \r\n\r\n 종료합니다.", "홍채등록 - 오류", row.buttons,
                                   MessageBoxIcon::Error),
                  row.answer);
        const std::string text = err.Text();
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    }
}

TEST_F(MessageBoxes, AnAnsweredBoxAlsoGoesToStandardError)
{
    ScriptedMessageBox boxes;
    ScopedMessageBoxService installed(boxes);
    boxes.Answer(DialogResult::Yes);
    CapturedStandardError err;
    EXPECT_EQ(MessageBox::Show("alice의 등록정보를 삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.", "삭제 확인",
                               MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              DialogResult::Yes);
    // A scripted answer adds no note, and the CR LF pairs and three spaces between the two
    // sentences become one space.
    EXPECT_EQ(err.Text(), "platform_forms_tests: 삭제 확인: alice의 등록정보를 삭제하시겠습니까? 홍채인증 확인 후 삭제됩니다.\n");
}
