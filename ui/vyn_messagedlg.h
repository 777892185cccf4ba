#pragma once
// The program's own modal message box: a kind icon, a title in enlarged type, a message, details
// behind an expand button with its own caption, and a row of buttons. Every text is shown as
// plain text, wrapped at word boundaries and, for a word wider than the line, anywhere.

#include <functional>
#include <string>
#include <vector>

#include "ui/vyn_dialog.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace adrelon::ui {

class PlainTextBlock;

// The icon the dialog shows.
enum class MessageKind { Information = 0, Confirmation = 1, Warning = 2, Error = 3 };

// What a button answers; the values are those of the modal results.
enum class ModalResult {
    Help = 0, // does not close the dialog
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

// The translated caption of a button answering result ("&OK", "A&bbrechen", ...).
std::string ButtonCaption(ModalResult result);

class TVynMessageDlg : public TVynDialog {
    Q_OBJECT

public:
    explicit TVynMessageDlg(QWidget* parent = nullptr);
    ~TVynMessageDlg() override;

    void SetTitle(const std::string& title);
    void SetMessage(const std::string& message);
    void SetDetails(const std::string& details);
    void SetDetailsCaption(const std::string& caption);
    void SetExpanded(bool expanded);
    void SetKind(MessageKind kind);
    const std::string& Title() const { return title_; }
    const std::string& Message() const { return message_; }
    const std::string& Details() const { return details_; }
    const std::string& DetailsCaption() const { return detailsCaption_; }
    bool Expanded() const { return expanded_; }
    MessageKind Kind() const { return kind_; }

    // Appends a button; an empty caption takes the translated caption of result. The first
    // default button gets the focus when the dialog is shown.
    QPushButton* AddButton(ModalResult result, const std::string& caption = {}, bool isDefault = false);

    // Shows the dialog, modal to its window (to the application without one), and returns at
    // once: finished tells the answer of the button pressed, or Cancel for Escape and for
    // closing the window.
    void Open();
    // Ends the showing with result.
    void Finish(ModalResult result);
    // The whole content as plain text, the way Ctrl+C copies it.
    std::string ClipboardText() const;

    // Placed in the middle of the work area, never from the placement file.
    void LoadSettings() override;
    void SaveSettings() override {}

signals:
    // A button answering Help was pressed.
    void HelpRequested();
    // The dialog was answered and hidden.
    void finished(adrelon::ui::ModalResult result);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Sizes the text blocks and the window after a change of content, keeping the window's
    // centre where it was.
    void Relayout();

    std::string title_, message_, details_, detailsCaption_;
    bool expanded_ = false;
    MessageKind kind_ = MessageKind::Information;
    ModalResult result_ = ModalResult::Cancel;

    QWidget* content_ = nullptr; // icon and texts
    QLabel* icon_ = nullptr;
    PlainTextBlock* titleBlock_ = nullptr;
    PlainTextBlock* messageBlock_ = nullptr;
    PlainTextBlock* detailsBlock_ = nullptr;
    QScrollArea* detailsArea_ = nullptr;
    QFrame* footerLine_ = nullptr;
    QWidget* footer_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    std::vector<std::pair<QPushButton*, ModalResult>> buttons_;
    QPushButton* defaultButton_ = nullptr;
    bool open_ = false; // shown and not answered yet
};

// A dialog with title, message and kind and one button per result, the first the default;
// opened modally over the active window without waiting. answered (if set) gets the answer;
// the dialog deletes itself then.
TVynMessageDlg* ShowMessageDlg(const std::string& title, const std::string& message, MessageKind kind,
                               const std::vector<ModalResult>& buttons = {ModalResult::Ok},
                               std::function<void(ModalResult)> answered = {});

} // namespace adrelon::ui

Q_DECLARE_METATYPE(adrelon::ui::ModalResult)
