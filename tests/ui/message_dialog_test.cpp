// The message dialog: details behind the toggle, the buttons' answers, wrapping, plain text,
// translated captions; and the unexpected-error dialog built on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/error_dialog.h"
#include "ui/plain_text_block.h"
#include "ui/vyn_lang.h"
#include "ui/vyn_messagedlg.h"

namespace adrelon::uitest {
namespace {

using adrelon::ui::MessageKind;
using adrelon::ui::ModalResult;
using adrelon::ui::PlainTextBlock;
using adrelon::ui::TVynLang;
using adrelon::ui::TVynMessageDlg;

// The folder of the shipped language files, under the source folder that the build passes in as
// ADRELON_SOURCE_DIR; each LanguageCase file name is appended to it.
const std::string kShipped = std::string(ADRELON_SOURCE_DIR) + "/app/languages/";

// findChild searches all descendants by object name, so a block nested in a scroll area or layout
// widget is found too; it returns null when no block has that name.
PlainTextBlock* Block(const TVynMessageDlg& dialog, const char* name) {
    return dialog.findChild<PlainTextBlock*>(name);
}

// The rectangle of a widget in the dialog's coordinates.
QRect InDialog(const TVynMessageDlg& dialog, const QWidget& widget) {
    // mapTo carries the widget's top-left corner up through its parents, so widgets nested at
    // different depths compare in one system: a toggle at (10,5) inside a footer placed at (0,200)
    // maps to (10,205).
    return QRect(widget.mapTo(&dialog, QPoint(0, 0)), widget.size());
}

// dialog.rect() starts at (0,0) with the dialog's size, so a widget that reaches past the right or
// bottom edge fails, and the message names it.
void ExpectInside(const TVynMessageDlg& dialog, const QWidget& widget) {
    EXPECT_TRUE(dialog.rect().contains(InDialog(dialog, widget)))
        << widget.objectName().toStdString() << " is cut off by the window's edge";
}

// The dialog is shown before any geometry is read, because children of a hidden window report
// isVisible() false and have no final layout yet.
TEST(MessageDialogTest, TheToggleShowsAndHidesTheDetailsAroundTheSameCentre) {
    TVynMessageDlg dialog;
    dialog.SetKind(MessageKind::Error);
    dialog.SetTitle("Unerwarteter Fehler aufgetreten");
    dialog.SetMessage("Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten.");
    dialog.SetDetails("Verbindung zu gw.example.org:5000 verweigert");
    dialog.SetDetailsCaption("Original Fehlermeldung anzeigen");
    dialog.AddButton(ModalResult::Ok, {}, true);
    dialog.show();
    auto* toggle = dialog.findChild<QToolButton*>("ShowDetails");
    QWidget* details = Block(dialog, "Details");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(details->isVisible()) << "collapsed at first";
    EXPECT_EQ(toggle->text(), "Original Fehlermeldung anzeigen");
    EXPECT_EQ(toggle->arrowType(), Qt::DownArrow);
    // Kept so the expanded and collapsed-again geometry can be compared with it, both by size and
    // by centre.
    const QRect collapsed = dialog.geometry();

    toggle->click();
    EXPECT_TRUE(dialog.Expanded());
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(toggle->arrowType(), Qt::UpArrow) << "the toggle's arrow points the way the details go";
    EXPECT_EQ(toggle->text(), "Original Fehlermeldung anzeigen");
    const QRect expanded = dialog.geometry();
    EXPECT_GT(expanded.height(), collapsed.height());
    // One pixel of slack allows for odd growth: growing by 101 pixels can move the centre by half
    // a pixel, which rounds to 1.
    EXPECT_LE(std::abs(expanded.center().y() - collapsed.center().y()), 1) << "grows around its centre";
    EXPECT_LE(std::abs(expanded.center().x() - collapsed.center().x()), 1);
    ExpectInside(dialog, *details);
    // The vertical order is checked bottom against top: message above details, details above the
    // footer's toggle.
    EXPECT_LE(InDialog(dialog, *Block(dialog, "Message")).bottom(), InDialog(dialog, *details).top())
        << "the details follow the message";
    EXPECT_LE(InDialog(dialog, *details).bottom(), InDialog(dialog, *toggle).top()) << "and lie above the footer";

    toggle->click();
    EXPECT_FALSE(dialog.Expanded());
    EXPECT_FALSE(details->isVisible());
    EXPECT_EQ(toggle->arrowType(), Qt::DownArrow);
    // Only the size must come back; the position is not compared after collapsing.
    EXPECT_EQ(dialog.geometry().size(), collapsed.size());
}

// A dialog with only a title has neither footer nor footer line, yet keeps a width of at least
// 200.
TEST(MessageDialogTest, WithoutDetailsOrButtonsThereIsNoFooter) {
    TVynMessageDlg dialog;
    dialog.SetTitle("Titel");
    dialog.show();
    // The result of findChild is used without a null check, so these widgets must exist under
    // these names even while hidden.
    EXPECT_FALSE(dialog.findChild<QWidget*>("Footer")->isVisible());
    EXPECT_FALSE(dialog.findChild<QWidget*>("FooterLine")->isVisible());
    EXPECT_GE(dialog.width(), 200);

    // Details set after show() still bring up the toggle, so SetDetails updates a dialog that is
    // already visible.
    dialog.SetDetails("Einzelheiten");
    auto* toggle = dialog.findChild<QToolButton*>("ShowDetails");
    EXPECT_TRUE(toggle->isVisible()) << "details bring the footer with the toggle";
    EXPECT_EQ(toggle->toolButtonStyle(), Qt::ToolButtonIconOnly) << "no caption: the arrow alone";
}

// One scenario: the buttons given to ShowMessageDlg, the user action performed on the open dialog,
// and the answer the callback must receive.
struct AnswerCase {
    const char* name;
    std::vector<ModalResult> buttons;
    std::function<void(TVynMessageDlg&)> act;
    ModalResult expected;
};

QPushButton* ButtonFor(TVynMessageDlg& dialog, ModalResult result) {
    // Buttons are named "Button" plus the integer value of their ModalResult, so this lookup
    // depends on the enum's numbers; it returns null when the dialog has no such button.
    return dialog.findChild<QPushButton*>(QString("Button%1").arg(static_cast<int>(result)));
}

TEST(MessageDialogTest, TheButtonsAndKeysGiveTheirAnswers) {
    const std::vector<AnswerCase> cases{
        {"OK clicked", {ModalResult::Ok}, [](auto& d) { ButtonFor(d, ModalResult::Ok)->click(); }, ModalResult::Ok},
        {"No clicked",
         {ModalResult::Yes, ModalResult::No},
         [](auto& d) { ButtonFor(d, ModalResult::No)->click(); },
         ModalResult::No},
        {"Retry clicked",
         {ModalResult::Abort, ModalResult::Retry, ModalResult::Ignore},
         [](auto& d) { ButtonFor(d, ModalResult::Retry)->click(); },
         ModalResult::Retry},
        {"Enter answers the default (the first)",
         {ModalResult::Yes, ModalResult::No},
         [](auto& d) { QTest::keyClick(&d, Qt::Key_Return); },
         ModalResult::Yes},
        {"Escape cancels",
         {ModalResult::Yes, ModalResult::No},
         [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         ModalResult::Cancel},
        {"closing the window cancels", {ModalResult::Ok}, [](auto& d) { d.close(); }, ModalResult::Cancel},
        {"without buttons only Escape closes",
         {},
         [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         ModalResult::Cancel},
    };
    // Each case opens a fresh dialog through ShowMessageDlg, which returns at once; the answer
    // arrives through the callback rather than a return value.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ModalResult> answer;
        // A QPointer becomes null when the dialog is destroyed, which lets the wait below see that
        // the dialog is gone without touching freed memory.
        QPointer<TVynMessageDlg> dialog = adrelon::ui::ShowMessageDlg(
            "Frage", "Weiter?", MessageKind::Confirmation, c.buttons, [&](ModalResult result) { answer = result; });
        ASSERT_TRUE(dialog->isVisible()) << "opened at once, without waiting";
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        // Focus is read before act runs, because clicking or closing changes the focus and may
        // destroy the dialog.
        const bool focusOnDefault =
            !c.buttons.empty() && dialog->focusWidget() == ButtonFor(*dialog, c.buttons.front());
        c.act(*dialog);
        // qWaitFor runs the event loop while it polls, so whatever the dialog leaves to the event
        // loop can happen; both the answer and the destruction must occur within 10 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value() && dialog.isNull(); }, 10000))
            << "answered and gone";
        // Dereferencing is sound here only because the assertion above returns from the test when
        // no answer came.
        EXPECT_EQ(*answer, c.expected);
        // The case without buttons has no default button, so the focus check is skipped for it.
        if (!c.buttons.empty()) {
            EXPECT_TRUE(focusOnDefault) << "the default button has the focus";
        }
    }
}

// Help emits HelpRequested and leaves the dialog open; only Finish ends it, with finished emitted
// exactly once.
TEST(MessageDialogTest, HelpDoesNotCloseTheDialog) {
    TVynMessageDlg dialog;
    dialog.SetMessage("Text");
    int helped = 0;
    QObject::connect(&dialog, &TVynMessageDlg::HelpRequested, [&] { ++helped; });
    QPushButton* help = dialog.AddButton(ModalResult::Help);
    dialog.AddButton(ModalResult::Ok, {}, true);
    // The spy is attached before Open, so any finished emission from the help click would be
    // counted.
    QSignalSpy finished(&dialog, &TVynMessageDlg::finished);
    dialog.Open();
    help->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    dialog.Finish(ModalResult::Ok);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<ModalResult>(), ModalResult::Ok);
    EXPECT_EQ(helped, 1);
}

TEST(MessageDialogTest, LongTextsWrapWithinHalfTheScreenWithoutCutting) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::string message;
    // 60 repetitions of "Verbindung " give 660 characters with blanks to break at, while the 300
    // x's test breaking inside a single word.
    for (int i = 0; i < 60; ++i) message += "Verbindung ";
    const std::string word(300, 'x'); // a path or a URL without blanks
    TVynMessageDlg dialog;
    dialog.SetTitle("Ein sehr langer Titel " + message);
    dialog.SetMessage(message + "\n" + word + "\nEnde");
    dialog.SetDetails(word + " " + message);
    dialog.SetDetailsCaption("Original Fehlermeldung anzeigen");
    dialog.SetExpanded(true);
    dialog.AddButton(ModalResult::Ok, {}, true);
    dialog.show();
    // frameGeometry includes the window frame, so the limit covers the whole window: on a
    // 1920-pixel-wide work area at most 960.
    EXPECT_LE(dialog.frameGeometry().width(), area.width() / 2) << "at most half the work area wide";
    for (const char* name : {"Title", "Message", "Details"}) {
        SCOPED_TRACE(name);
        PlainTextBlock* block = Block(dialog, name);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block->isVisible());
        // More than two lines at the block's actual width shows that it wrapped instead of running
        // on one line.
        EXPECT_GT(block->LinesFor(block->width()), 2) << "wrapped";
        // The block must be at least as tall as its wrapped text needs, so no last line is
        // clipped.
        EXPECT_GE(block->height(), block->HeightFor(block->width())) << "every line fits";
        // Being narrower than the single-line width confirms that the width was limited and not
        // taken from the text.
        EXPECT_LT(block->width(), block->NaturalWidth());
        ExpectInside(dialog, *block);
    }
    // The 300 x's alone take several lines: a word wider than the line is broken, not cut.
    PlainTextBlock probe;
    // A separate block outside the dialog measures the 300 x's alone, at the message block's
    // width.
    probe.SetText(QString::fromStdString(word));
    EXPECT_GT(probe.LinesFor(Block(dialog, "Message")->width()), 1);
    EXPECT_LE(InDialog(dialog, *Block(dialog, "Title")).bottom(), InDialog(dialog, *Block(dialog, "Message")).top());
    ExpectInside(dialog, *dialog.findChild<QToolButton*>("ShowDetails"));
    ExpectInside(dialog, *ButtonFor(dialog, ModalResult::Ok));
}

// 200 short lines are far taller than a third of the screen, so the details go into a scroll area.
TEST(MessageDialogTest, DetailsTallerThanAThirdOfTheScreenScroll) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::string details;
    for (int i = 0; i < 200; ++i) details += "Zeile " + std::to_string(i) + "\n";
    TVynMessageDlg dialog;
    dialog.SetMessage("Text");
    dialog.SetDetails(details);
    dialog.SetExpanded(true);
    dialog.show();
    auto* scroller = dialog.findChild<QWidget*>("DetailsArea");
    PlainTextBlock* block = Block(dialog, "Details");
    // With a 1080-pixel work area, the scroll area may be at most 360 pixels high.
    EXPECT_LE(scroller->height(), area.height() / 3);
    // The block inside keeps its full height, so every line can be scrolled to; only the area
    // around it is limited.
    EXPECT_GE(block->height(), block->HeightFor(block->width())) << "all lines there to scroll to";
    EXPECT_LE(dialog.frameGeometry().height(), area.height());
    EXPECT_TRUE(area.contains(dialog.frameGeometry())) << "the window stays on the screen";
}

// Markup in title, message and details is shown literally and not interpreted as rich text.
TEST(MessageDialogTest, TextsAreShownAsPlainText) {
    TVynMessageDlg dialog;
    dialog.SetTitle("<b>Fett</b>");
    dialog.SetMessage("<a href=\"x\">Link</a> & <i>kursiv</i>");
    dialog.SetDetails("<script>1 < 2</script>");
    dialog.SetExpanded(true);
    dialog.show();
    for (const auto& [name, text] :
         std::vector<std::pair<const char*, QString>>{{"Title", "<b>Fett</b>"},
                                                      {"Message", "<a href=\"x\">Link</a> & <i>kursiv</i>"},
                                                      {"Details", "<script>1 < 2</script>"}}) {
        SCOPED_TRACE(name);
        PlainTextBlock* block = Block(dialog, name);
        // Text() returns the string exactly as it was set, with tags and entities unchanged.
        EXPECT_EQ(block->Text(), text);
        // Shown as written: the tags take their room on the line.
        EXPECT_NEAR(block->NaturalWidth(), block->fontMetrics().horizontalAdvance(text), 1);
    }
    // The tags count toward the title's width: if only the word "Fett" were shown, its natural
    // width could not exceed twice its own advance.
    EXPECT_GT(Block(dialog, "Title")->NaturalWidth(),
              Block(dialog, "Title")->fontMetrics().horizontalAdvance("Fett") * 2);
}

TEST(MessageDialogTest, CopyingGivesTheWholeContentEvenWithCollapsedDetails) {
    // The clipboard text begins with the application name, so the test sets it first.
    QApplication::setApplicationName("Adrelon");
    TVynMessageDlg dialog;
    dialog.SetTitle("Titel");
    dialog.SetMessage(std::string(80, 'a') + " b");
    dialog.SetDetails("Einzelheiten");
    dialog.AddButton(ModalResult::Yes, {}, true);
    dialog.AddButton(ModalResult::No);
    const std::string line(76, '-');
    // Each part is framed by lines of 76 dashes, and the message wraps at 76 columns: 80 a's plus
    // " b" become 76 a's, then "aaaa b". The buttons appear as their captions with the & kept, in
    // angle brackets, two spaces apart. The details are included although collapsed.
    EXPECT_EQ(dialog.ClipboardText(), line + "\nAdrelon\n" + line + "\nTitel\n" + line + "\n" + std::string(76, 'a') +
                                          "\naaaa b\n" + line + "\nEinzelheiten\n" + line + "\n<&Ja>  <&Nein>\n" +
                                          line + "\n");
    // Ctrl+C sent to the dialog puts the same text on the system clipboard.
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), dialog.ClipboardText()) << "Ctrl+C copies it";
}

// One language to try: a file name under kShipped, or an empty string for no file, and the
// captions expected for the results in order.
struct LanguageCase {
    const char* file; // empty: the built-in German
    std::vector<std::string> captions;
};

TEST(MessageDialogTest, ButtonCaptionsFollowTheLanguage) {
    const std::vector<ModalResult> results{ModalResult::Ok,  ModalResult::Cancel, ModalResult::Abort,
                                           ModalResult::Yes, ModalResult::No,     ModalResult::YesToAll};
    const std::vector<LanguageCase> cases{
        {"", {"&OK", "A&bbrechen", "&Abbrechen", "&Ja", "&Nein", "Alle J&a"}},
        {"Adrelon_de_DE.kdLang", {"&OK", "A&bbrechen", "&Abbrechen", "&Ja", "&Nein", "Alle J&a"}},
        {"Adrelon_en_GB.kdLang", {"&OK", "&Cancel", "&Abort", "&Yes", "&No", "Yes to A&ll"}},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.file);
        TVynLang lang;
        // *c.file tests the first character, so the empty name loads nothing and the built-in
        // German captions apply.
        if (*c.file) lang.LoadFromFile(kShipped + c.file);
        // The captions are read right after each AddButton, while this instance is set; it is
        // reset to null before lang is destroyed at the end of the iteration.
        TVynLang::SetInstance(&lang);
        TVynMessageDlg dialog;
        std::vector<std::string> shown;
        for (ModalResult result : results) shown.push_back(dialog.AddButton(result)->text().toStdString());
        TVynLang::SetInstance(nullptr);
        EXPECT_EQ(shown, c.captions);
    }
}

// ErrorDialog takes its title, message and toggle caption as one triple and the error text
// separately; it starts collapsed and adds its own OK button.
TEST(MessageDialogTest, TheErrorDialogShowsTheErrorBehindTheToggle) {
    adrelon::ui::ErrorDialog dialog({"Unexpected error", "An error occurred.", "Show the original error message"},
                                    "<b>Verbindung verweigert</b>");
    EXPECT_EQ(dialog.Kind(), MessageKind::Error);
    EXPECT_EQ(dialog.Title(), "Unexpected error");
    EXPECT_EQ(dialog.Message(), "An error occurred.");
    EXPECT_EQ(dialog.DetailsCaption(), "Show the original error message");
    // The error text is kept as written, tags included.
    EXPECT_EQ(Block(dialog, "Details")->Text(), "<b>Verbindung verweigert</b>");
    EXPECT_FALSE(dialog.Expanded());
    QSignalSpy finished(&dialog, &TVynMessageDlg::finished);
    dialog.Open();
    ButtonFor(dialog, ModalResult::Ok)->click();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<ModalResult>(), ModalResult::Ok);
    // The OK click closes the dialog as well as emitting finished with Ok.
    EXPECT_FALSE(dialog.isVisible());
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    // After each hit the search resumes past its end, so matches do not overlap: "aa" occurs twice
    // in "aaaa", not three times.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The window title is the application's display name, and the copied text holds the heading, the
// program-name line and the error text once each.
TEST(MessageDialogTest, TheErrorDialogHasTheProgramsTitleAndCopiesTheHeadingOnce) {
    QApplication::setApplicationDisplayName("Adrelon");
    adrelon::ui::ErrorDialog dialog({"Unerwarteter Fehler aufgetreten", "Es ist ein Fehler aufgetreten.", "Details"},
                                    "Verbindung verweigert");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Adrelon");
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    const std::string copied = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(Occurrences(copied, "Unerwarteter Fehler aufgetreten"), 1) << copied;
    EXPECT_EQ(Occurrences(copied, "Adrelon\n"), 1) << copied;
    EXPECT_EQ(Occurrences(copied, "Verbindung verweigert"), 1) << copied;
}

} // namespace
} // namespace adrelon::uitest
