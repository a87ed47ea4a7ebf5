#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "forms_test_support.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/message_box.h"

using namespace FormsTest;

namespace {

class MessageBoxes : public FormsTest::FormsTest {};

}  // namespace

TEST_F(MessageBoxes, ScriptedBoxesRecordAndAnswerInOrder)
{
    ScriptedMessageBox boxes;
    ScopedMessageBoxService installed(boxes);
    Form owner("frmMain");
    boxes.Answer(DialogResult::Yes);
    boxes.Answer(DialogResult::No);
    const std::string question = "alice의 등록정보를 삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.";
    EXPECT_EQ(MessageBox::Show(question, "삭제 확인", MessageBoxButtons::YesNo, MessageBoxIcon::Question, &owner),
              DialogResult::Yes);
    EXPECT_EQ(MessageBox::Show(question, "삭제 확인", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              DialogResult::No);
    EXPECT_EQ(boxes.UnusedAnswers(), 0u);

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
    for (const auto& row : kRows) EXPECT_EQ(MessageBox::Show("?", "", row.buttons), row.answer);
}

TEST_F(MessageBoxes, InstalledServiceIsRestoredAfterwards)
{
    ScriptedMessageBox outer;
    ScopedMessageBoxService outerInstalled(outer);
    {
        ScriptedMessageBox inner;
        ScopedMessageBoxService innerInstalled(inner);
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
    EXPECT_EQ(shownText, "삭제하시겠습니까?\n\n   홍채인증 확인 후 삭제됩니다.");
    EXPECT_EQ(shownTitle, "삭제 확인");
    EXPECT_EQ(buttons, 2);
    EXPECT_TRUE(saved);
}
