#include "app/vyn_status.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/program_texts.h"

namespace adrelon::app {

TVynStatus::TVynStatus(QWidget* parent)
    : TVynForm(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("VynStatus");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Adrelon", this);
    title->setObjectName("LabelTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    status_ = new QLabel(this);
    status_->setObjectName("LabelStatus");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(true);
    progress_->setFormat(QString());
    message_ = new QLabel(this);
    message_->setObjectName("LabelMessage");
    message_->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(status_);
    layout->addWidget(progress_);
    layout->addWidget(message_);
    setFixedWidth(320);
    hide_.setSingleShot(true);
    hide_.setInterval(kMessageMs);
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
    hide();
    ShowState(Tr(kInactive));
    TranslateSelf();
}

void TVynStatus::SetStatusText(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (status_->text() != value) status_->setText(value);
}

void TVynStatus::SetProgressText(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (progress_->format() != value) progress_->setFormat(value);
}

void TVynStatus::SetProgressMax(int max) {
    if (progress_->maximum() != max) progress_->setMaximum(std::max(0, max));
}

int TVynStatus::ProgressMax() const { return progress_->maximum(); }

void TVynStatus::SetProgressPosition(int position) {
    if (progress_->value() != position) progress_->setValue(position);
}

void TVynStatus::ShowState(const std::string& text) {
    SetStatusText(text);
    SetProgressText({});
    SetProgressPosition(0);
}

void TVynStatus::ShowMessage(const std::string& text) {
    message_->setText(QString::fromStdString(text));
    PlaceAndShow();
    if (!windowMode_) hide_.start();
}

void TVynStatus::UseAsWindow(QMenu* menu) {
    windowMode_ = true;
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint);
    setWindowTitle("Adrelon");
    auto* button = new QToolButton(this);
    button->setObjectName("MenuButton");
    button->setText("Adrelon");
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    layout()->addWidget(button);
    hide_.stop();
    PlaceAndShow();
}

void TVynStatus::Toggle() {
    if (isVisible()) {
        if (windowMode_) return; // the window stays: it is the only way to the menu
        hide();
        return;
    }
    hide_.stop();
    PlaceAndShow();
}

void TVynStatus::PlaceAndShow() {
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
}

std::string TVynStatus::StatusText() const { return status_->text().toStdString(); }
std::string TVynStatus::ProgressText() const { return progress_->format().toStdString(); }
std::string TVynStatus::MessageText() const { return message_->text().toStdString(); }

} // namespace adrelon::app
