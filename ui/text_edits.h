#pragma once
// Edit fields for settings: a password field that never holds a stored password as its text,
// and a way to put a stored value into a field with a length limit without cutting it.

#include <QLineEdit>

#include <string>

namespace adrelon::ui {

// A password field. A stored password is kept apart from the field: the field shows a fixed
// row of bullets (which tells nothing about the password's length), and the first key that
// edits it empties the field, so that the user types a new password in full. Copying,
// dragging and the context menu are off.
class PasswordEdit : public QLineEdit {
    Q_OBJECT

public:
    // Bullets shown for a stored password.
    static constexpr int kMaskLength = 8;

    explicit PasswordEdit(QWidget* parent = nullptr);

    // A stored password: shown as bullets, kept until the user edits the field. Empty: an
    // empty field.
    void SetStoredPassword(const std::string& password);
    // The stored password while the field is untouched, otherwise what the user typed.
    std::string Password() const;
    // True while the field shows a stored password the user has not edited.
    bool ShowsStored() const { return showsStored_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The user starts editing: the stored password and its bullets go.
    void DropStored();

    std::string stored_;
    bool showsStored_ = false;
};

// Puts text into edit. When text is longer than limit characters, the field's limit grows to
// hold it whole and the field says so in its tooltip (note, with %d for the limit); otherwise
// the limit is limit and the tooltip empty. Returns false when the value was too long.
bool SetLimitedText(QLineEdit& edit, const std::string& text, int limit, const std::string& note);

} // namespace adrelon::ui
