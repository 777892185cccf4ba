/*
 * Builds a message box with a content area holding an icon, title, message and scrollable details,
 * and a footer with a details toggle and the buttons. Each setter stores its value and calls
 * Relayout, which sets texts and visibility, picks a text width and fixes the window size. When
 * the window is shown, it keeps the old centre. Open shows the box without blocking. A button,
 * Escape or closing goes through Finish, which emits finished once per Open. ShowMessageDlg ties
 * this to a callback and deletes the dialog afterwards.
 */
#include "ui/vyn_messagedlg.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/plain_text_block.h"
#include "ui/vyn_lang.h"

namespace adrelon::ui {
namespace {

constexpr int kMargin = 8;
constexpr int kIconSize = 32;
constexpr int kMinimumClientWidth = 200;
// The line width of copied text and the length of its dashed separator.
constexpr size_t kCopyLineWidth = 76;

struct ButtonText {
    // The key looked up through Translate, with the German text as its default.
    std::string_view Key;
    std::string_view German;
};

// By modal result.
constexpr std::array<ButtonText, 11> kButtonTexts{{
    {"TVynData.strSVynMessageDlgHelp", "&Hilfe"},
    {"TVynData.strSVynMessageDlgOK", "&OK"},
    {"TVynData.strSVynMessageDlgCancel", "A&bbrechen"},
    {"TVynData.strSVynMessageDlgAbort", "&Abbrechen"},
    {"TVynData.strSVynMessageDlgRetry", "&Wiederholen"},
    {"TVynData.strSVynMessageDlgIgnore", "&Ignorieren"},
    {"TVynData.strSVynMessageDlgYes", "&Ja"},
    {"TVynData.strSVynMessageDlgNo", "&Nein"},
    {"TVynData.strSVynMessageDlgAll", "A&lle"},
    {"TVynData.strSVynMessageDlgNoToAll", "Alle N&ein"},
    {"TVynData.strSVynMessageDlgYesToAll", "Alle J&a"},
}};

// Uses the explicit length, so text containing zero bytes is kept whole.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QRect WorkAreaOf(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without any screen, a fixed 1024×768 area stands in.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QStyle::StandardPixmap IconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Confirmation: return QStyle::SP_MessageBoxQuestion;
    case MessageKind::Warning: return QStyle::SP_MessageBoxWarning;
    case MessageKind::Error: return QStyle::SP_MessageBoxCritical;
    case MessageKind::Information: break;
    }
    // Information, and any value outside the four kinds, give the information icon.
    return QStyle::SP_MessageBoxInformation;
}

// Wraps text at blanks into lines of at most 76 characters plus the blank, each ending in a
// line break; a longer word is cut after 76 characters.
void AppendWrapped(std::string& out, const std::string& text) {
    size_t start = 0;
    // Uses <= so a text ending in a line break yields a final empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view paragraph(text.data() + start, end - start);
        while (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        // Runs at least once, so an empty paragraph still writes one empty line.
        do {
            size_t cut = paragraph.size();
            // Only paragraphs over 77 characters are cut; the search runs back from index 76.
            if (cut > kCopyLineWidth + 1) {
                const size_t blank = paragraph.rfind(' ', kCopyLineWidth);
                // Cuts after the blank so it stays on the line: a 100-character paragraph with a
                // blank at 70 gives a 71-character line, then 29.
                cut = blank == std::string_view::npos || blank == 0 ? kCopyLineWidth : blank + 1;
            }
            out.append(paragraph.substr(0, cut));
            out += '\n';
            paragraph.remove_prefix(cut);
        } while (!paragraph.empty());
        start = end + 1;
    }
}

} // namespace

std::string ButtonCaption(ModalResult result) {
    const auto index = static_cast<size_t>(result);
    // A result past the table gives an empty caption.
    if (index >= kButtonTexts.size()) return {};
    return Translate(kButtonTexts[index].Key, kButtonTexts[index].German);
}

TVynMessageDlg::TVynMessageDlg(QWidget* parent)
    : TVynDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QGuiApplication::applicationDisplayName());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    content_ = new QWidget(this);
    auto* content = content_;
    content->setObjectName("Content");
    // The content uses the Base colour and the footer the Window colour, setting them apart.
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    contentLayout->setSpacing(kMargin);
    icon_ = new QLabel(content);
    icon_->setObjectName("Icon");
    icon_->setFixedSize(kIconSize, kIconSize);
    contentLayout->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kMargin);
    titleBlock_ = new PlainTextBlock(content);
    titleBlock_->setObjectName("Title");
    QFont enlarged = titleBlock_->font();
    // The title is two points larger than the message.
    enlarged.setPointSizeF(enlarged.pointSizeF() + 2);
    titleBlock_->setFont(enlarged);
    messageBlock_ = new PlainTextBlock(content);
    messageBlock_->setObjectName("Message");
    detailsArea_ = new QScrollArea(content);
    detailsArea_->setObjectName("DetailsArea");
    detailsArea_->setFrameShape(QFrame::NoFrame);
    detailsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailsArea_->setBackgroundRole(QPalette::Base);
    // Created without a parent; setWidget puts it into the scroll area.
    detailsBlock_ = new PlainTextBlock;
    detailsBlock_->setObjectName("Details");
    detailsArea_->setWidget(detailsBlock_);
    detailsArea_->viewport()->setBackgroundRole(QPalette::Base);
    for (PlainTextBlock* block : {titleBlock_, messageBlock_, detailsBlock_}) block->setForegroundRole(QPalette::Text);
    texts->addWidget(titleBlock_);
    texts->addWidget(messageBlock_);
    texts->addWidget(detailsArea_);
    texts->addStretch();
    contentLayout->addLayout(texts, 1);
    root->addWidget(content);

    auto* line = new QFrame(this);
    line->setObjectName("FooterLine");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    footer_ = new QWidget(this);
    footer_->setObjectName("Footer");
    footer_->setBackgroundRole(QPalette::Window);
    footer_->setAutoFillBackground(true);
    auto* footerLayout = new QHBoxLayout(footer_);
    footerLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    footerLayout->setSpacing(kMargin);
    toggle_ = new QToolButton(footer_);
    toggle_->setObjectName("ShowDetails");
    toggle_->setAutoRaise(true);
    // Each click flips the details between shown and hidden.
    connect(toggle_, &QToolButton::clicked, this, [this] { SetExpanded(!expanded_); });
    footerLayout->addWidget(toggle_);
    footerLayout->addStretch();
    buttonRow_ = new QWidget(footer_);
    buttonRow_->setObjectName("Buttons");
    auto* buttonLayout = new QHBoxLayout(buttonRow_);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(kMargin);
    footerLayout->addWidget(buttonRow_);
    root->addWidget(line);
    root->addWidget(footer_);
    footerLine_ = line;

    // Sets the starting icon and sizes the empty box. TranslateSelf comes last, once every named
    // widget exists, since keys such as "ShowDetails.Hint" are found by object name.
    SetKind(MessageKind::Information);
    Relayout();
    TranslateSelf();
}

TVynMessageDlg::~TVynMessageDlg() = default;

void TVynMessageDlg::SetTitle(const std::string& title) {
    // An unchanged value skips the relayout; the other setters do the same.
    if (title == title_) return;
    title_ = title;
    Relayout();
}

void TVynMessageDlg::SetMessage(const std::string& message) {
    if (message == message_) return;
    message_ = message;
    Relayout();
}

void TVynMessageDlg::SetDetails(const std::string& details) {
    if (details == details_) return;
    details_ = details;
    Relayout();
}

void TVynMessageDlg::SetDetailsCaption(const std::string& caption) {
    if (caption == detailsCaption_) return;
    detailsCaption_ = caption;
    Relayout();
}

void TVynMessageDlg::SetExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    Relayout();
}

void TVynMessageDlg::SetKind(MessageKind kind) {
    const auto value = static_cast<int>(kind);
    // Only the four kinds 0 to 3 are accepted.
    if (value < 0 || value > 3) return; // keeps the current icon
    kind_ = kind;
    const QIcon icon = style()->standardIcon(IconOf(kind), nullptr, this);
    // Rendered at the device pixel ratio so the icon is sharp on scaled screens.
    icon_->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

QPushButton* TVynMessageDlg::AddButton(ModalResult result, const std::string& caption, bool isDefault) {
    // An empty caption takes the translated default for the result.
    auto* button = new QPushButton(Q(caption.empty() ? ButtonCaption(result) : caption), buttonRow_);
    button->setObjectName(QString("Button%1").arg(static_cast<int>(result)));
    button->setAutoDefault(true);
    button->setDefault(isDefault);
    // Only the first default button becomes defaultButton_, which Enter and focus use.
    if (isDefault && !defaultButton_) defaultButton_ = button;
    buttonRow_->layout()->addWidget(button);
    buttons_.emplace_back(button, result);
    connect(button, &QPushButton::clicked, this, [this, result] {
        // Help keeps the box open and only emits HelpRequested; every other button ends it.
        if (result == ModalResult::Help)
            emit HelpRequested();
        else
            Finish(result);
    });
    Relayout();
    return button;
}

void TVynMessageDlg::Relayout() {
    // Showing a hidden part may grow the window at once: the centre is the one from before.
    const QRect before = geometry();
    const bool hasDetails = !details_.empty();
    const bool hasFooter = hasDetails || !buttons_.empty();
    titleBlock_->SetText(Q(title_));
    messageBlock_->SetText(Q(message_));
    detailsBlock_->SetText(Q(details_));
    titleBlock_->setVisible(!title_.empty());
    messageBlock_->setVisible(!message_.empty());
    detailsArea_->setVisible(hasDetails && expanded_);
    footer_->setVisible(hasFooter);
    footerLine_->setVisible(hasFooter);
    buttonRow_->setVisible(!buttons_.empty());
    toggle_->setVisible(hasDetails);
    toggle_->setText(Q(detailsCaption_));
    toggle_->setToolButtonStyle(detailsCaption_.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(expanded_ ? Qt::UpArrow : Qt::DownArrow);

    // The text column: as wide as the widest text, at most half the work area, at least as
    // wide as the footer needs.
    const QRect area = WorkAreaOf(*this);
    // The frame width is only known once the window is shown; before that it counts as 0.
    const int border = isVisible() ? frameGeometry().width() - width() : 0;
    // Icon, margins and spacing beside the text: 8 + 32 + 8 + 8 = 56.
    const int besideText = kMargin + kIconSize + kMargin + kMargin;
    // On a 1920-wide work area while hidden: 960 − 0 − 56 = 904, and never below 100.
    const int maxText = std::max(area.width() / 2 - border - besideText, 100);
    int footerWidth = 0;
    if (hasFooter) {
        footer_->layout()->invalidate();
        footerWidth = footer_->layout()->minimumSize().width();
    }
    // A footer needing 320 gives 264, and an empty footer gives 200 − 56 = 144.
    const int minText = std::max(kMinimumClientWidth, footerWidth) - besideText;
    int natural = 0;
    for (const PlainTextBlock* block : {titleBlock_, messageBlock_})
        if (!block->isHidden()) natural = std::max(natural, block->NaturalWidth());
    if (hasDetails && expanded_) natural = std::max(natural, detailsBlock_->NaturalWidth());
    // Natural width 1200 becomes 904, and 80 becomes 144; the minimum wins when both limits clash.
    const int textWidth = std::max(std::min(natural, maxText), minText);
    titleBlock_->WrapTo(textWidth);
    messageBlock_->WrapTo(textWidth);
    detailsBlock_->WrapTo(textWidth);
    // Details longer than a third of the screen scroll.
    const int detailsHeight = detailsBlock_->height();
    // On a 1080-high work area, details over 360 pixels scroll, with the limit never below 60.
    const int maxDetails = std::max(area.height() / 3, 60);
    if (detailsHeight > maxDetails) {
        const int bar = detailsArea_->verticalScrollBar()->sizeHint().width();
        // The horizontal bar is off, so the text is wrapped narrower by the vertical bar's width.
        detailsBlock_->WrapTo(textWidth - bar);
        detailsArea_->setFixedSize(textWidth, maxDetails);
    } else {
        detailsArea_->setFixedSize(textWidth, detailsHeight);
    }

    // Resize around the window's centre.
    for (QLayout* inner : findChildren<QLayout*>()) inner->invalidate();
    layout()->invalidate();
    for (QWidget* part : {buttonRow_, footer_, content_}) part->layout()->activate();
    layout()->activate();
    const QSize size = layout()->totalSizeHint();
    // Minimum and maximum are equal, so the user cannot resize the box.
    setMinimumSize(size);
    setMaximumSize(size);
    if (isVisible() && size != before.size()) {
        // Keeps the centre: from 400×200 to 500×260, the top left moves by (−50, −30).
        const QPoint shift((before.width() - size.width()) / 2, (before.height() - size.height()) / 2);
        setGeometry(QRect(before.topLeft() + shift, size));
        KeepOnScreen();
    } else {
        // While hidden, only the size changes; LoadSettings then centres the box.
        resize(size);
        update();
    }
}

void TVynMessageDlg::LoadSettings() {
    Relayout();
    CenterOnWorkArea();
}

void TVynMessageDlg::showEvent(QShowEvent* event) {
    TVynDialog::showEvent(event);
    // Focus goes to the default button, else the first button, so Enter and Space act at once.
    if (defaultButton_)
        defaultButton_->setFocus();
    else if (!buttons_.empty())
        buttons_.front().first->setFocus();
}

void TVynMessageDlg::Open() {
    // Cancel is the result unless a button or key sets another.
    result_ = ModalResult::Cancel;
    // Marks one pending finished signal for Finish.
    open_ = true;
    // Window-modal over its owner, otherwise modal for the whole application.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TVynMessageDlg::Finish(ModalResult result) {
    result_ = result;
    // result_ is set and the box hidden on each call, but finished is emitted only once per Open.
    hide();
    if (!open_) return;
    open_ = false;
    emit finished(result);
}

void TVynMessageDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Finish(ModalResult::Cancel);
    } else if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(Q(ClipboardText()));
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton_) {
        defaultButton_->click();
    } else {
        TVynDialog::keyPressEvent(event);
    }
}

void TVynMessageDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    // After a button has finished the box, the close adds no second signal, since open_ is already
    // false.
    Finish(ModalResult::Cancel);
}

std::string TVynMessageDlg::ClipboardText() const {
    const std::string separator = std::string(kCopyLineWidth, '-') + "\n";
    std::string buttons;
    // Captions keep their '&' markers, e.g. "<&OK>  <A&bbrechen>".
    for (const auto& [button, result] : buttons_) buttons += "<" + button->text().toStdString() + ">  ";
    while (!buttons.empty() && buttons.back() == ' ') buttons.pop_back();
    std::string out = separator;
    // Window title, title, message, details and buttons, each wrapped and followed by a line of 76
    // dashes; empty blocks are left out.
    for (const std::string& block : {windowTitle().toStdString(), title_, message_, details_, buttons}) {
        if (block.empty()) continue;
        AppendWrapped(out, block);
        out += separator;
    }
    return out;
}

TVynMessageDlg* ShowMessageDlg(const std::string& title, const std::string& message, MessageKind kind,
                               const std::vector<ModalResult>& buttons, std::function<void(ModalResult)> answered) {
    auto* dialog = new TVynMessageDlg(QApplication::activeWindow());
    // Deletion happens through deleteLater after finished, not on close.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->SetTitle(title);
    dialog->SetMessage(message);
    dialog->SetKind(kind);
    // The first button listed becomes the default.
    for (size_t i = 0; i < buttons.size(); ++i) dialog->AddButton(buttons[i], {}, i == 0);
    QObject::connect(dialog, &TVynMessageDlg::finished, dialog, [dialog, answered](ModalResult result) {
        // The deletion is only scheduled, so the dialog is still alive while the callback runs.
        dialog->deleteLater();
        if (answered) answered(result);
    });
    dialog->Open();
    // The pointer stays valid until the event loop runs after finished.
    return dialog;
}

} // namespace adrelon::ui
