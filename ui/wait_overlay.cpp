/*
 * Covers a control that is disabled for a background job with a sibling widget at the control's
 * geometry, showing a greyed picture of the control and a centred box with the job's caption,
 * status, an optional progress bar and an optional cancel button. PanelLock drives it. Lock
 * disables the control and remembers the focus. Update, polled with the job, starts the clock and
 * a timer on its first call, creates the overlay once the delay has passed, and then refreshes it
 * on change or force. Unlock removes the overlay, re-enables the control and restores the focus.
 */
#include "ui/wait_overlay.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "ui/skin.h"
#include "ui/vyn_lang.h"

namespace adrelon::ui {
namespace {

constexpr int kMargin = 8;
constexpr int kSilverOpacity = 100; // of 255, over the snapshot
constexpr int kBoxOpacity = 222;    // of 255
// Measuring and drawing use the same flags, so the measured heights fit the drawn text.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

QFont BoldFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

} // namespace

// ----- WaitOverlay ----------------------------------------------------------------------------

WaitOverlay::WaitOverlay(QWidget& control, std::weak_ptr<common::TVynSimpleThread> job, bool showProgress,
                         bool showCancel)
    : QWidget(control.parentWidget()), control_(&control), job_(std::move(job)) {
    setObjectName("WaitOverlay");
    // paintEvent covers every pixel with the snapshot or the window colour, so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (showProgress) {
        progress_ = new QProgressBar(this);
        progress_->setTextVisible(false);
    }
    if (showCancel) {
        cancel_ = new QPushButton(QString::fromStdString(CancelCaption()), this);
        cancel_->setObjectName("WaitOverlayCancel");
        cancel_->setFocusPolicy(Qt::NoFocus);
        connect(cancel_, &QPushButton::clicked, this, &WaitOverlay::CancelJob);
    }
    // The picture is taken before the overlay is placed over the control, so it shows the control
    // itself at the overlay's size.
    TakeSnapshot();
    setGeometry(control.geometry());
}

std::string WaitOverlay::CancelCaption() {
    // The first key's translation is tried, then the second key's, then the German literal.
    return Translate("TVynData.SimpleThreadCancelCaption", Translate("TVynSimpleThread.Cancel", "&Abbrechen"));
}

void WaitOverlay::CancelJob() {
    if (!cancel_ || !cancel_->isEnabled()) return;
    cancel_->setEnabled(false);
    // The cancel runs on this thread, outside the button's own handler.
    QTimer::singleShot(0, qApp, [job = job_] {
        if (const auto locked = job.lock()) locked->Cancel();
    });
}

void WaitOverlay::Show(const common::TVynSimpleThreadProgress& progress) {
    title_ = QString::fromStdString(progress.Caption);
    status_ = QString::fromStdString(progress.Status);
    if (progress_) {
        progress_->setMaximum(std::max(progress.Max, 0));
        // A negative Max counts as 0, and the position is kept within 0..Max. For example, Max 100
        // with Position 150 shows 100, and Max -1 shows an empty bar.
        progress_->setValue(std::clamp(progress.Position, 0, std::max(progress.Max, 0)));
    }
    Relayout();
    update();
}

void WaitOverlay::TakeSnapshot() {
    if (!control_) return;
    QPixmap picture = control_->grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(192, 192, 192, kSilverOpacity));
    painter.end();
    snapshot_ = picture;
}

int WaitOverlay::TitleHeight(int width) const {
    if (title_.isEmpty()) return 0;
    // The height of 10000 only leaves room for any number of wrapped lines at width.
    return QFontMetrics(BoldFont(font())).boundingRect(QRect(0, 0, width, 10000), kTextFlags, title_).height();
}

int WaitOverlay::StatusHeight(int width) const {
    if (status_.isEmpty()) return 0;
    return QFontMetrics(font()).boundingRect(QRect(0, 0, width, 10000), kTextFlags, status_).height();
}

void WaitOverlay::Relayout() {
    // Take half the overlay, bounded by 250..800, but never wider than the overlay. A 2000-pixel
    // overlay gets 800, a 400-pixel one gets 250, and a 200-pixel one gets 200.
    const int width = std::min(std::clamp(this->width() / 2, kMinBoxWidth, kMaxBoxWidth), this->width());
    const int inner = width - 2 * kMargin;
    // Three margins: above the title, between title and status, and below the status; the bar and
    // the button each add their height and one margin.
    int height = TitleHeight(inner) + StatusHeight(inner) + 3 * kMargin;
    if (progress_) height += progress_->sizeHint().height() + kMargin;
    if (cancel_) height += cancel_->sizeHint().height() + kMargin;
    box_ = QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    int y = box_.top() + kMargin + TitleHeight(inner) + kMargin + StatusHeight(inner) + kMargin;
    if (progress_) {
        progress_->setGeometry(box_.left() + kMargin, y, inner, progress_->sizeHint().height());
        y += progress_->height() + kMargin;
    }
    if (cancel_) {
        const int h = cancel_->sizeHint().height();
        const int w = std::max(kCancelWidth, cancel_->sizeHint().width());
        // The button sits in the box's lower right corner and is never narrower than kCancelWidth.
        cancel_->setGeometry(box_.right() - 7 - w, box_.bottom() - kMargin - h, w, h);
    }
}

void WaitOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
    // A new size needs a new picture of the control, taken outside this event.
    if (!snapshot_.isNull() && snapshot_.deviceIndependentSize().toSize() != size())
        QTimer::singleShot(0, this, [this] {
            // Several resizes can queue this call; once one has taken a matching picture, the rest
            // do nothing.
            if (snapshot_.deviceIndependentSize().toSize() == size()) return;
            TakeSnapshot();
            update();
        });
}

void WaitOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!snapshot_.isNull())
        painter.drawPixmap(rect(), snapshot_);
    else
        painter.fillRect(rect(), palette().color(QPalette::Window));
    const SkinController* skins = SkinController::Instance();
    QColor fill = skins ? skins->SkinColor("PanelColor", Qt::white) : QColor(Qt::white);
    fill.setAlpha(kBoxOpacity);
    const QColor frame = skins ? skins->SkinColor("ContainerBorderColor", palette().color(QPalette::Mid))
                               : palette().color(QPalette::Mid);
    painter.fillRect(box_, fill);
    painter.setPen(frame);
    painter.drawRect(box_.adjusted(0, 0, -1, -1));
    const int inner = box_.width() - 2 * kMargin;
    // The box is light unless a skin says otherwise: dark text on it.
    const QColor text = fill.lightness() >= 128 ? QColor(Qt::black) : QColor(Qt::white);
    painter.setPen(text);
    painter.setFont(BoldFont(font()));
    const int titleHeight = TitleHeight(inner);
    painter.drawText(QRect(box_.left() + kMargin, box_.top() + kMargin, inner, titleHeight), kTextFlags, title_);
    painter.setFont(font());
    painter.drawText(QRect(box_.left() + kMargin, box_.top() + 2 * kMargin + titleHeight, inner, StatusHeight(inner)),
                     kTextFlags, status_);
}

// ----- PanelLock ------------------------------------------------------------------------------

PanelLock::PanelLock(QWidget& control, std::chrono::milliseconds delay) : control_(&control), delay_(delay) {
    overlayTimer_.setSingleShot(true);
    QObject::connect(&overlayTimer_, &QTimer::timeout, [this] {
        const std::shared_ptr<common::TVynSimpleThread> job = job_.lock();
        if (job && control_ && !job->Cancelled() && !overlay_) ShowOverlay(*job);
    });
}

PanelLock::~PanelLock() {
    if (overlay_) overlay_->deleteLater();
}

void PanelLock::Lock() {
    // Read before the control is disabled, since disabling it can take the focus away.
    focusBefore_ = QApplication::focusWidget();
    if (control_) control_->setEnabled(false);
}

void PanelLock::ShowOverlay(common::TVynSimpleThread& job) {
    // weak_from_this gives an empty pointer for a job not owned by a shared_ptr, and then the
    // cancel button does nothing.
    overlay_ = new WaitOverlay(*control_, job.weak_from_this(), job.ShowProgress, job.ShowCancel);
    overlay_->Show(job.Progress());
    overlay_->show();
    overlay_->raise();
}

void PanelLock::Unlock() {
    overlayTimer_.stop();
    if (overlay_) {
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    if (!control_) return;
    control_->setEnabled(true);
    // Focus goes back only to a widget that can take it, and only if nothing useful has the focus
    // now: no widget, a disabled one, or the bare window.
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled() &&
        (!QApplication::focusWidget() || !QApplication::focusWidget()->isEnabled() ||
         QApplication::focusWidget() == focusBefore_->window()))
        focusBefore_->setFocus();
    // With control_ cleared, later Update calls return false and the timer's handler shows
    // nothing.
    control_ = nullptr;
}

bool PanelLock::Update(common::TVynSimpleThread& job, bool force) {
    if (!control_ || !job.Started() || job.Cancelled()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!timing_) {
        timing_ = true;
        started_ = now;
        job_ = job.weak_from_this();
        overlayTimer_.start(delay_);
    }
    // With the default delay, a call at 300 ms returns false and one at 1200 ms creates the
    // overlay.
    if (now - started_ < delay_) return false;
    // A poll may come before the timer has fired; stopping the timer then keeps it from making a
    // second overlay.
    if (!overlay_) {
        overlayTimer_.stop();
        ShowOverlay(job);
        return true;
    }
    if (!force && !job.Changed()) return false;
    // The geometry is set again on each refresh, so the overlay follows a control that has moved
    // or resized.
    overlay_->setGeometry(control_->geometry());
    overlay_->Show(job.Progress());
    return true;
}

} // namespace adrelon::ui
