#include "app/vyn_status.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "app/app_icons.h"
#include "app/popup_placement.h"
#include "app/program_texts.h"
#include "ui/vyn_lang.h"

namespace adrelon::app {
namespace {

constexpr int kMargin = 8;
constexpr Qt::WindowFlags kPopupFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

QLabel* PlainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // texts of the server, the database and files
    return label;
}

} // namespace

TVynStatus::TVynStatus(QWidget* parent) : TVynForm(parent, kPopupFlags) {
    setObjectName("VynStatus");
    setWindowTitle("Adrelon Status");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("VynPageControl");
    pages_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(pages_);

    // cxTSStatus: status line, progress bar with its own text, the last run.
    statusPage_ = new QWidget(pages_);
    statusPage_->setObjectName("cxTSStatus");
    auto* statusLayout = new QVBoxLayout(statusPage_);
    statusLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    statusLayout->setSpacing(6);
    auto* heading = new QHBoxLayout;
    auto* logo = new QLabel(statusPage_);
    logo->setPixmap(AppIcon(AppImage::TrayActive).pixmap(QSize(16, 16), devicePixelRatioF()));
    status_ = PlainLabel(statusPage_, "cxLabelStatus");
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    heading->addWidget(logo);
    heading->addWidget(status_, 1);
    statusLayout->addLayout(heading);
    progress_ = new QProgressBar(statusPage_);
    progress_->setObjectName("cxProgressBar");
    progress_->setTextVisible(true);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setFormat(QString());
    progress_->setMinimumHeight(21);
    statusLayout->addWidget(progress_);
    lastRun_ = PlainLabel(statusPage_, "cxLabelLastRun");
    lastRun_->setWordWrap(true);
    lastRun_->setForegroundRole(QPalette::PlaceholderText);
    statusLayout->addWidget(lastRun_);
    pages_->addWidget(statusPage_);

    // cxTSMessage: the message, word-wrapped, with a close button.
    messagePage_ = new QWidget(pages_);
    messagePage_->setObjectName("cxTSMessage");
    auto* messageLayout = new QHBoxLayout(messagePage_);
    messageLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* warning = new QLabel(messagePage_);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(32, 32), devicePixelRatioF()));
    warning->setAlignment(Qt::AlignTop);
    message_ = PlainLabel(messagePage_, "cxLabelMessage");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setMinimumHeight(44);
    close_ = new QToolButton(messagePage_);
    close_->setObjectName("CloseButton");
    close_->setAutoRaise(true);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setFocusPolicy(Qt::NoFocus);
    connect(close_, &QToolButton::clicked, this, [this] {
        // The close button hides at once, without fading.
        fader_.stop();
        messageTime_.stop();
        fadeState_ = Fade::None;
        SetOpacity(0);
        if (!windowMode_) hide();
        SelectStatusPage();
    });
    messageLayout->addWidget(warning, 0, Qt::AlignTop);
    messageLayout->addWidget(message_, 1);
    messageLayout->addWidget(close_, 0, Qt::AlignTop);
    pages_->addWidget(messagePage_);

    setFixedWidth(kClientWidth);
    fader_.setInterval(kFaderMs);
    connect(&fader_, &QTimer::timeout, this, &TVynStatus::FaderTimer);
    messageTime_.setSingleShot(true);
    messageTime_.setInterval(kMessageMs);
    connect(&messageTime_, &QTimer::timeout, this, &TVynStatus::MessageTimeTimer);

    // FormCreate: exists, but is not seen.
    hide();
    ShowState(Tr(kInactive));
    SelectStatusPage();
    Retranslate();
    TranslateSelf();
    if (adrelon::ui::TVynLang* lang = adrelon::ui::TVynLang::Instance())
        connect(lang, &adrelon::ui::TVynLang::languageChanged, this, &TVynStatus::Retranslate);
}

void TVynStatus::Retranslate() {
    close_->setToolTip(QString::fromStdString(Tr(kCloseMessage)));
    if (!runShown_) lastRun_->setText(QString::fromStdString(Tr(kNoRunYet)));
    if (menuButton_) menuButton_->setText(QString::fromStdString(Tr(kMenuButton)));
    // The window shown without a tray is the program's: its title is the program's name in
    // every language (the language files name the popup).
    if (windowMode_) setWindowTitle("Adrelon");
}

void TVynStatus::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) Retranslate();
    // A popup the user opened goes when the focus goes elsewhere (a click outside it).
    if (event->type() == QEvent::ActivationChange && !windowMode_ && openedByUser_ && !isActiveWindow() &&
        fadeState_ != Fade::Out && isVisible()) {
        FadeOut();
        leftByFocus_.start();
    }
    TVynForm::changeEvent(event);
}

void TVynStatus::SetStatusText(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (status_->text() != value) status_->setText(value);
}

void TVynStatus::SetProgressText(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (progress_->format() != value) progress_->setFormat(value);
    UpdateProgressVisibility();
}

void TVynStatus::SetProgressMax(int max) {
    max = std::max(0, max);
    if (progress_->maximum() != max) progress_->setMaximum(max);
}

int TVynStatus::ProgressMax() const { return progress_->maximum(); }

void TVynStatus::SetProgressPosition(int position) {
    if (progress_->value() != position) progress_->setValue(position);
    UpdateProgressVisibility();
}

void TVynStatus::ShowState(const std::string& text) {
    SetStatusText(text);
    SetProgressText({});
    SetProgressPosition(0);
}

void TVynStatus::SetLastRunText(const std::string& text) {
    runShown_ = true;
    const QString value = QString::fromStdString(text);
    if (lastRun_->text() != value) lastRun_->setText(value);
}

void TVynStatus::UpdateProgressVisibility() {
    // An empty bar (inactive: no countdown, no run) says nothing; it goes while empty.
    const bool show = !progress_->format().isEmpty() || progress_->value() > progress_->minimum();
    if (progress_->isHidden() == show) {
        progress_->setVisible(show);
        if (isVisible()) FitHeight();
    }
}

bool TVynStatus::ProgressBarShown() const { return !progress_->isHidden(); }

void TVynStatus::ShowMessage(const std::string& text) {
    message_->setText(QString::fromStdString(text));
    FadeIn();
    SelectMessagePage();
    messageTime_.start();
}

void TVynStatus::FitHeight() {
    // As high as the page shown needs at the popup's width, no higher.
    QLayout* page = pages_->currentWidget()->layout();
    const int height = page->hasHeightForWidth() ? page->totalHeightForWidth(kClientWidth) : page->sizeHint().height();
    resize(kClientWidth, height);
    if (windowMode_ && isVisible()) KeepOnScreen();
}

void TVynStatus::ShowPage(QWidget* page) {
    // The window takes the size of the page shown, not of the larger one.
    for (QWidget* each : {statusPage_, messagePage_})
        each->setSizePolicy(QSizePolicy::Preferred, each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages_->setCurrentWidget(page);
}

void TVynStatus::SelectStatusPage() {
    ShowPage(statusPage_);
    setAttribute(Qt::WA_TransparentForMouseEvents, !windowMode_);
    if (isVisible()) FitHeight();
}

void TVynStatus::SelectMessagePage() {
    ShowPage(messagePage_);
    setAttribute(Qt::WA_TransparentForMouseEvents, false); // can be clicked away
    if (isVisible()) FitHeight();
}

bool TVynStatus::MessagePageShown() const { return pages_->currentWidget() == messagePage_; }

void TVynStatus::FadeIn() {
    messageTime_.stop();
    if (windowMode_) {
        show();
        return;
    }
    if (opacity_ == 255 && fadeState_ != Fade::Out) return;
    fadeState_ = Fade::In;
    // From an invisible window the first step waits for the tooltip delay, so that a mere
    // pass of the mouse over the icon shows nothing.
    fader_.setInterval(opacity_ > 0 ? kFaderMs : style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    fader_.start();
}

void TVynStatus::FadeOut() {
    if (windowMode_) {
        messageTime_.stop();
        SelectStatusPage();
        return;
    }
    if (opacity_ > 0 || fadeState_ == Fade::In) {
        fadeState_ = Fade::Out;
        fader_.setInterval(kFaderMs);
        fader_.start();
    }
}

void TVynStatus::Toggle() {
    if (windowMode_) {
        show();
        raise();
        return;
    }
    // The click on the icon that took the focus from the popup closed it already.
    if (leftByFocus_.isValid() && leftByFocus_.elapsed() < QApplication::doubleClickInterval()) {
        leftByFocus_.invalidate();
        return;
    }
    if (fadeState_ == Fade::In || (opacity_ > 0 && fadeState_ != Fade::Out)) {
        FadeOut();
    } else {
        openedByUser_ = true;
        FadeIn();
        if (opacity_ > 0 && !testAttribute(Qt::WA_ShowWithoutActivating)) activateWindow(); // taken back fading out
    }
}

void TVynStatus::FaderTimer() {
    if (fadeState_ == Fade::In) {
        if (opacity_ == 0) {
            FitHeight();
            PlaceNearTray();
            SetOpacity(0);
            // Opened from the icon it takes the keyboard (Escape); a message leaves the focus alone.
            if (testAttribute(Qt::WA_ShowWithoutActivating) == openedByUser_) {
                setWindowFlag(Qt::WindowDoesNotAcceptFocus, !openedByUser_);
                setAttribute(Qt::WA_ShowWithoutActivating, !openedByUser_);
            }
            show();
            if (openedByUser_) activateWindow();
        }
        SetOpacity(opacity_ > 255 - kFadeStep ? 255 : opacity_ + kFadeStep);
        if (opacity_ == 255) fadeState_ = Fade::None;
    } else if (fadeState_ == Fade::Out) {
        SetOpacity(opacity_ <= kFadeStep ? 0 : opacity_ - kFadeStep);
        if (opacity_ == 0) {
            hide();
            SelectStatusPage();
            fadeState_ = Fade::None;
            openedByUser_ = false;
        }
    }
    if (fadeState_ == Fade::None) {
        fader_.stop();
    } else if (fader_.interval() != kFaderMs) {
        fader_.setInterval(kFaderMs);
        fader_.start();
    }
}

void TVynStatus::MessageTimeTimer() { FadeOut(); }

void TVynStatus::SetOpacity(int opacity) {
    opacity_ = opacity;
    // Where windows are composited; elsewhere the window is simply there or not.
    static const bool blends = QGuiApplication::platformName() == QLatin1String("xcb") ||
                               QGuiApplication::platformName().startsWith("wayland");
    if (blends) setWindowOpacity(opacity / 255.0);
}

void TVynStatus::paintEvent(QPaintEvent* event) {
    TVynForm::paintEvent(event);
    if (windowMode_) return; // the window manager draws the frame
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TVynStatus::mouseReleaseEvent(QMouseEvent* event) {
    if (MessagePageShown() && event->button() == Qt::LeftButton) {
        if (windowMode_) {
            SelectStatusPage();
        } else {
            FadeOut();
        }
    }
    TVynForm::mouseReleaseEvent(event);
}

void TVynStatus::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !windowMode_) {
        FadeOut();
        return;
    }
    TVynForm::keyPressEvent(event);
}

void TVynStatus::enterEvent(QEnterEvent* event) {
    // A message the user reaches for stays until clicked away.
    if (MessagePageShown()) messageTime_.stop();
    TVynForm::enterEvent(event);
}

void TVynStatus::PlaceNearTray() {
    std::vector<ScreenArea> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) screens.push_back({screen->geometry(), screen->availableGeometry()});
    if (screens.empty()) return;
    const QRect icon = trayLocator_ ? trayLocator_() : QRect();
    move(PopupPosition(icon, trayClick_, screens, frameGeometry().size()));
}

void TVynStatus::UseAsWindow(QMenu* menu) {
    if (windowMode_) return;
    windowMode_ = true;
    fader_.stop();
    messageTime_.stop();
    fadeState_ = Fade::None;
    // A window that takes clicks and the keyboard: the popup's pass-through for the mouse goes
    // before the window is made anew (on X it would leave an empty input shape behind).
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Adrelon");
    setWindowIcon(AppIcon(AppImage::TrayActive));
    if (!menuButton_) {
        menuButton_ = new QToolButton(statusPage_);
        menuButton_->setObjectName("MenuButton");
        menuButton_->setIcon(AppIcon(AppImage::Settings));
        menuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        menuButton_->setPopupMode(QToolButton::InstantPopup);
        static_cast<QBoxLayout*>(statusPage_->layout())->addWidget(menuButton_, 0, Qt::AlignRight);
    }
    menuButton_->setMenu(menu);
    menuButton_->show();
    Retranslate();
    SetOpacity(255);
    // A window of its own, in the middle of the work area and whole on the screen (the
    // corner by the tray would cut off its button once the window grows).
    statusPage_->layout()->activate();
    FitHeight();
    CenterOnWorkArea();
    show();
}

void TVynStatus::UseAsPopup() {
    if (!windowMode_) return;
    windowMode_ = false;
    openedByUser_ = false;
    hide();
    fader_.stop();
    messageTime_.stop();
    fadeState_ = Fade::None;
    SetOpacity(0);
    if (menuButton_) menuButton_->hide();
    setWindowFlags(kPopupFlags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle("Adrelon Status");
    TranslateSelf();
    Retranslate();
    SelectStatusPage(); // the mouse passes through the status page again
}

std::string TVynStatus::StatusText() const { return status_->text().toStdString(); }
std::string TVynStatus::ProgressText() const { return progress_->format().toStdString(); }
std::string TVynStatus::MessageText() const { return message_->text().toStdString(); }
std::string TVynStatus::LastRunText() const { return lastRun_->text().toStdString(); }

} // namespace adrelon::app
