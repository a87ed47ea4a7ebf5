/*
 * Tests forms controls through code and the form driver: each kind keeps the bounds, text, font
 * and colours set on it, Visible and Enabled are a control's own settings while a hidden or
 * disabled parent still blocks use, and reparenting or losing a parent leaves a control usable.
 * Further tests cover focus before showing, password masking, TextBox change counting and
 * read-only refusal, ComboBox items versus text, failing handlers, the driver's lookups and
 * actions, and a registration-style window saved as a screenshot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QLineEdit>

#include "forms_test_support.h"
#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/form.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/group_box.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/text_box.h"

using namespace FormsTest;

namespace {

class Controls : public FormsTest::FormsTest {};

// One entry per control kind, so the same checks can run over each.
struct ControlKind {
    const char* kind;
    // Builds one control of this kind under the given parent, named "c".
    std::function<std::unique_ptr<Control>(Control& parent)> make;
    // False for the picture box, whose text the loop neither sets nor reads.
    bool hasText;
};

const ControlKind kKinds[] = {
    {"label", [](Control& p) { return std::make_unique<Label>(p, "c"); }, true},
    {"button", [](Control& p) { return std::make_unique<Button>(p, "c"); }, true},
    {"text box", [](Control& p) { return std::make_unique<TextBox>(p, "c"); }, true},
    {"combo box", [](Control& p) { return std::make_unique<ComboBox>(p, "c"); }, true},
    {"group box", [](Control& p) { return std::make_unique<GroupBox>(p, "c"); }, true},
    {"picture box", [](Control& p) { return std::make_unique<PictureBox>(p, "c"); }, false},
};

}  // namespace

TEST_F(Controls, EveryKindKeepsWhatTheWindowSets)
{
    // Non-ASCII text with a trailing space and a non-ASCII font family check that both come back
    // unchanged.
    const std::string korean = "윈도우즈 사용자 ID : ";
    const Font font{"맑은 고딕", 12.0, true};
    for (const ControlKind& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        Form form("frm");
        std::unique_ptr<Control> control = kind.make(form);
        control->SetBounds(13, 15, 378, 35);
        EXPECT_EQ(control->Bounds(), (Rectangle{13, 15, 378, 35}));
        control->SetLocation(-4, 477);
        EXPECT_EQ(control->Location(), (Point{-4, 477}));
        if (kind.hasText) {
            control->SetText(korean);
            EXPECT_EQ(control->Text(), korean);
        }
        control->SetFont(font);
        EXPECT_EQ(control->GetFont(), font);
        control->SetForeColor(Color::Green());
        EXPECT_EQ(control->ForeColor(), Color::Green());
        control->SetBackColor(Color::Transparent());
        // Transparent is checked through IsTransparent; black is then compared as an ordinary
        // colour.
        EXPECT_TRUE(control->BackColor().IsTransparent());
        control->SetBackColor(Color::Black());
        EXPECT_EQ(control->BackColor(), Color::Black());

        // Visible and Enabled are the control's own settings; the form itself is not shown.
        EXPECT_TRUE(control->Visible());
        // CanSelect needs the control both visible and enabled, as the two checks below show.
        EXPECT_TRUE(control->CanSelect());
        control->SetVisible(false);
        EXPECT_FALSE(control->Visible());
        EXPECT_FALSE(control->CanSelect());
        control->SetVisible(true);
        control->SetEnabled(false);
        EXPECT_FALSE(control->Enabled());
        EXPECT_FALSE(control->CanSelect());
        EXPECT_EQ(control->Parent(), &form);
        EXPECT_EQ(control->FindForm(), &form);
    }
}

TEST_F(Controls, ParentsDecideWhetherAControlCanBeUsed)
{
    Form form;
    GroupBox group(form, "groupBox1");
    Button button(group, "btnOpen");
    int clicks = 0;
    button.Click.Add([&] { ++clicks; });

    // PerformClick reports whether the click reached the handlers; of the four presses only the
    // first and last do, hence clicks ends at 2.
    EXPECT_TRUE(button.PerformClick());
    group.SetEnabled(false);
    EXPECT_TRUE(button.Enabled()) << "own setting";
    EXPECT_FALSE(button.PerformClick()) << "a disabled group disables its buttons";
    group.SetEnabled(true);
    group.SetVisible(false);
    EXPECT_TRUE(button.Visible()) << "own setting";
    EXPECT_FALSE(button.PerformClick()) << "a hidden group hides its buttons";
    group.SetVisible(true);
    EXPECT_TRUE(button.PerformClick());
    EXPECT_EQ(clicks, 2);
}

TEST_F(Controls, LabelMovedOntoThePreviewKeepsPlaceAndVisibility)
{
    Form form;
    form.SetClientSize(640, 380);
    PictureBox picCam(form, "picCam");
    // The preview starts 100 pixels above the client area and is taller than it.
    picCam.SetBounds(0, -100, 640, 480);
    Label lblPrint(form, "lblPrint");
    lblPrint.SetBounds(0, 240, 640, 60);
    lblPrint.SetVisible(false);

    // Moving under the picture box keeps the label's bounds as they were and keeps it hidden.
    lblPrint.SetParent(picCam);
    EXPECT_EQ(lblPrint.Parent(), &picCam);
    EXPECT_EQ(lblPrint.FindForm(), &form);
    EXPECT_EQ(lblPrint.Bounds(), (Rectangle{0, 240, 640, 60}));
    EXPECT_FALSE(lblPrint.Visible());
    // FindControl searches below nested children, not only the form's direct ones.
    EXPECT_EQ(FindControl<Label>(form, "lblPrint"), &lblPrint) << "found below the picture box";

    // A child added to a window already on screen is shown like the others.
    form.Show();
    Label late(picCam, "late");
    // Reads the underlying Qt widget's visibility, since a child made after Show must be shown as
    // well.
    EXPECT_TRUE(late.Widget()->isVisible());
    form.Close();
}

TEST_F(Controls, AControlOutlivingItsParentStaysUsable)
{
    Form form;
    auto group = std::make_unique<GroupBox>(form, "group");
    Label label(*group, "label");
    label.SetText("남은 라벨");
    // Destroying the group detaches the label: it keeps its text but has no parent or form, and a
    // search from the form no longer reaches it.
    group.reset();
    EXPECT_EQ(label.Text(), "남은 라벨");
    EXPECT_EQ(label.Parent(), nullptr);
    EXPECT_EQ(label.FindForm(), nullptr);
    EXPECT_EQ(FindControlByName(form, "label"), nullptr);
}

TEST_F(Controls, FocusIsRememberedBeforeTheWindowIsShown)
{
    Form form;
    ComboBox cmbID(form, "cmbID");
    TextBox txtPW1(form, "txtPW1");
    TextBox txtPW2(form, "txtPW2");
    // Focus before Show is recorded, making the control the form's ActiveControl.
    EXPECT_TRUE(txtPW1.Focus());
    EXPECT_TRUE(txtPW1.Focused());
    EXPECT_EQ(form.ActiveControl(), &txtPW1);
    EXPECT_TRUE(cmbID.Focus()) << "the edit field inside counts as the combo box";
    EXPECT_EQ(form.ActiveControl(), &cmbID);
    EXPECT_FALSE(txtPW1.Focused());
    txtPW2.SetEnabled(false);
    // A disabled box refuses focus and the ActiveControl stays as it was.
    EXPECT_FALSE(txtPW2.Focus());
    EXPECT_EQ(form.ActiveControl(), &cmbID);
}

TEST_F(Controls, PasswordBoxShowsOnlyItsCharacter)
{
    Form form;
    TextBox box(form, "txtPW1");
    box.SetPasswordChar('*');
    ASSERT_TRUE(TypeText(form, "txtPW1", "s3cret"));
    EXPECT_EQ(box.Text(), "s3cret");
    auto* editor = box.Widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Six typed characters show as six asterisks while Text still returns them in the clear.
    EXPECT_EQ(editor->displayText().toStdString(), "******");
    // A null character turns masking off.
    box.SetPasswordChar('\0');
    EXPECT_EQ(editor->displayText().toStdString(), "s3cret");
}

TEST_F(Controls, TextBoxLinesChangesAndReadOnly)
{
    Form form;
    TextBox txtLog(form, "txtLog");
    int changes = 0;
    txtLog.TextChanged.Add([&] { ++changes; });

    txtLog.SetText("첫 줄");
    txtLog.SetMultiline(true);
    EXPECT_EQ(txtLog.Text(), "첫 줄") << "switching keeps the text";
    const std::string log = "홍채정보가 입력되었습니다.\r\n등록하려면 '등록'버튼을 클릭하십시오.";
    txtLog.SetText(log);
    EXPECT_EQ(txtLog.Text(), log) << "line ends come back as written";
    // Two SetText calls give two changes; SetMultiline adds none.
    EXPECT_EQ(changes, 2) << "a change by the program counts; the switch does not";

    txtLog.SetReadOnly(true);
    // Typing into a read-only box is refused and leaves the text as it was.
    EXPECT_FALSE(TypeText(form, "txtLog", "x"));
    EXPECT_EQ(txtLog.Text(), log);
    txtLog.SetReadOnly(false);
    // Typing appends to the existing text, CR LF included.
    ASSERT_TRUE(TypeText(form, "txtLog", "\r\n끝"));
    EXPECT_EQ(txtLog.Text(), log + "\r\n끝");
}

TEST_F(Controls, ComboBoxItemsLeaveTheTextAlone)
{
    Form form;
    ComboBox cmbID(form, "cmbID");
    int textChanges = 0;
    int selectionChanges = 0;
    cmbID.TextChanged.Add([&] { ++textChanges; });
    cmbID.SelectedIndexChanged.Add([&] { ++selectionChanges; });

    cmbID.SetText("alice");
    cmbID.AddItem("bob");
    cmbID.AddItem("alice");
    EXPECT_EQ(cmbID.Text(), "alice");
    // AddItem leaves text and selection alone, even when an item equals the current text.
    EXPECT_EQ(cmbID.SelectedIndex(), -1) << "adding items selects nothing";
    EXPECT_EQ(cmbID.Items(), (std::vector<std::string>{"bob", "alice"}));
    // Only the one SetText changed the text; the two AddItem calls did not.
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(selectionChanges, 0);

    cmbID.SetText("alice");
    // Setting the same text again now matches item 1, so it becomes selected.
    EXPECT_EQ(cmbID.SelectedIndex(), 1) << "a text that is an item selects it";
    cmbID.SetText("carol");
    EXPECT_EQ(cmbID.SelectedIndex(), -1);
    EXPECT_EQ(cmbID.Text(), "carol");

    // Selecting by index copies that item into the text.
    cmbID.SetSelectedIndex(0);
    EXPECT_EQ(cmbID.Text(), "bob");
    cmbID.ClearItems();
    EXPECT_EQ(cmbID.ItemCount(), 0);
    EXPECT_EQ(cmbID.SelectedIndex(), -1);
    EXPECT_EQ(cmbID.Text(), "bob") << "the edit field keeps its text";
    // Both throw std::out_of_range for any index into the now empty list.
    EXPECT_THROW(cmbID.Item(0), std::out_of_range);
    EXPECT_THROW(cmbID.SetSelectedIndex(3), std::out_of_range);

    cmbID.AddItem("dave");
    // With DropDownList the text can only be an item: other text reads back empty and typing is
    // refused.
    cmbID.SetDropDownStyle(ComboBoxStyle::DropDownList);
    cmbID.SetText("nobody");
    EXPECT_EQ(cmbID.Text(), "") << "a list without an edit field shows only items";
    EXPECT_FALSE(TypeText(form, "cmbID", "x"));
    cmbID.SetText("dave");
    EXPECT_EQ(cmbID.SelectedIndex(), 0);
}

TEST_F(Controls, AFailingHandlerDoesNotStopTheOthers)
{
    Form form;
    Button button(form, "btn");
    std::vector<int> order;
    button.Click.Add([&] { order.push_back(1); });
    // The throwing handler sits between two others; the third still runs and PressButton still
    // reports the press.
    button.Click.Add([&] {
        order.push_back(2);
        throw std::runtime_error("handler fault");
    });
    button.Click.Add([&] { order.push_back(3); });
    EXPECT_TRUE(PressButton(form, "btn"));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Controls, DriverFindsReadsAndRefuses)
{
    Form form("frmMain");
    GroupBox group(form, "groupBox1");
    TextBox txtIris(group, "txtIris");
    txtIris.SetReadOnly(true);
    txtIris.SetText("입력대기");
    Label label(group, "lblID");

    EXPECT_EQ(FindControl<TextBox>(form, "txtIris"), &txtIris);
    EXPECT_EQ(FindControl<Button>(form, "txtIris"), nullptr) << "wrong kind";
    EXPECT_EQ(FindControlByName(form, "missing"), nullptr);
    // ReadText gives the text of a named control, or nullopt when no such control exists.
    EXPECT_EQ(ReadText(form, "txtIris"), std::optional<std::string>("입력대기"));
    EXPECT_EQ(ReadText(form, "missing"), std::nullopt);
    EXPECT_FALSE(PressButton(form, "txtIris"));
    EXPECT_FALSE(TypeText(form, "lblID", "x")) << "labels take no typing";
    EXPECT_FALSE(TypeText(form, "txtIris", "x")) << "read-only";
}

TEST_F(Controls, RegistrationStyleFormRendersOffscreen)
{
    Form form("frmMain");
    // Makes the form a fixed window with the given title, 404 by 240 and font size 12.
    MakeFixedWindow(form, "Corvane VEXTOR 윈도우10 로그온 홍채 등록 (v1.1)", 404, 240, 12.0);
    GroupBox group(form, "groupBox1");
    group.SetText("윈도우즈 사용자 정보 입력");
    group.SetBounds(14, 10, 378, 170);
    Label idLabel(group, "lblID");
    idLabel.SetAutoSize(true);
    idLabel.SetText("윈도우즈 사용자 ID : ");
    idLabel.SetLocation(10, 35);
    // With AutoSize on, the label widens to fit its text, so it ends wider than 60 pixels.
    EXPECT_GT(idLabel.Width(), 60) << "AutoSize fits the text";
    ComboBox cmbID(group, "cmbID");
    cmbID.SetBounds(175, 30, 193, 28);
    cmbID.SetText("alice");
    cmbID.SetEnabled(false);
    Label pwLabel(group, "lblPW");
    pwLabel.SetAutoSize(true);
    pwLabel.SetText("윈도우즈 비밀번호 : ");
    pwLabel.SetLocation(10, 75);
    TextBox txtPW1(group, "txtPW1");
    txtPW1.SetBounds(175, 70, 193, 28);
    txtPW1.SetPasswordChar('*');
    txtPW1.SetText("secret");
    TextBox txtIris(group, "txtIris");
    txtIris.SetBounds(175, 110, 93, 27);
    txtIris.SetReadOnly(true);
    txtIris.SetTextAlign(HorizontalAlignment::Center);
    txtIris.SetText("입력대기");
    Button btnOpen(group, "btnOpen");
    btnOpen.SetBounds(275, 110, 93, 27);
    btnOpen.SetText("홍채 입력");
    const char* names[] = {"btnSave", "btnCheck", "btnDel", "btnClose"};
    const char* texts[] = {"등록", "검사", "삭제", "닫기"};
    std::vector<std::unique_ptr<Button>> buttons;
    for (int i = 0; i < 4; ++i) {
        buttons.push_back(std::make_unique<Button>(form, names[i]));
        // Buttons are 90 wide at x = 14 + 96i, giving 14, 110, 206 and 302 with 6-pixel gaps.
        buttons.back()->SetBounds(14 + i * 96, 195, 90, 35);
        buttons.back()->SetText(texts[i]);
    }
    form.SetStartPosition(FormStartPosition::CenterScreen);
    txtPW1.Focus();
    form.Show();
    // Focus given before Show is kept once the window is on screen.
    EXPECT_EQ(form.ActiveControl(), &txtPW1);
    EXPECT_TRUE(SaveScreenshot(form, ScreenshotPath("registration_style_form.png")));
    form.Close();
}
