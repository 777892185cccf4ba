/*
 * Keeps a stored password out of a QLineEdit and offers a length-aware way to fill fields.
 * PasswordEdit holds the stored password in stored_ and shows a fixed mask of kMaskLength
 * characters. The key handler, the input method handler and the textEdited connection each call
 * DropStored at the first edit, after which Password() returns the typed text. SetLimitedText
 * widens a field's limit when a stored value exceeds it and reports this in the tooltip.
 */
#include "ui/text_edits.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include "common/text_format.h"

namespace adrelon::ui {

PasswordEdit::PasswordEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    // Any other way the text changes (an input method, a paste the key handler did not see).
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (showsStored_) DropStored();
    });
}

void PasswordEdit::SetStoredPassword(const std::string& password) {
    stored_ = password;
    showsStored_ = !password.empty();
    QLineEdit::setText(showsStored_ ? QString(kMaskLength, QChar(u'x')) : QString());
}

std::string PasswordEdit::Password() const { return showsStored_ ? stored_ : text().toStdString(); }

void PasswordEdit::DropStored() {
    stored_.assign(stored_.size(), '\0');
    stored_.clear();
    showsStored_ = false;
    QLineEdit::clear();
}

void PasswordEdit::keyPressEvent(QKeyEvent* event) {
    // Ignored key events go on to the parent widget instead of reaching the field.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->ignore();
        return;
    }
    if (showsStored_) {
        const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
        const bool types = !event->text().isEmpty() && event->text()[0].isPrint();
        if (erases || types || event->matches(QKeySequence::Paste)) {
            DropStored();
            // A printable key or a paste is passed on after the drop, so it becomes the first
            // character of the new password.
            if (erases) return; // removing the bullets is all it does
        }
    }
    QLineEdit::keyPressEvent(event);
}

void PasswordEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (showsStored_ && !event->commitString().isEmpty()) DropStored();
    QLineEdit::inputMethodEvent(event);
}

bool SetLimitedText(QLineEdit& edit, const std::string& text, int limit, const std::string& note) {
    const QString value = QString::fromStdString(text);
    const bool tooLong = value.size() > limit;
    // Limit 10 and a 14-character value give a maximum length of 14, a tooltip with "10" and
    // false; lengths count QString units.
    edit.setMaxLength(tooLong ? static_cast<int>(value.size()) : limit);
    edit.setText(value);
    edit.setToolTip(tooLong ? QString::fromStdString(common::FormatText(note, {std::to_string(limit)})) : QString());
    return !tooLong;
}

} // namespace adrelon::ui
