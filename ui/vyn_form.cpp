/*
 * Helpers for top-level windows: finding the work area, a class name for settings, translation by
 * TVynLang, centring, and pulling a window back onto a screen.
 */
#include "ui/vyn_form.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "ui/vyn_lang.h"

namespace adrelon::ui {
TVynForm::TVynForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

QRect TVynForm::WorkArea() const {
    const QScreen* monitor = screen();
    if (!monitor) monitor = QGuiApplication::primaryScreen();
    // Without any screen a fixed 1024x768 area is assumed.
    return monitor ? monitor->availableGeometry() : QRect(0, 0, 1024, 768);
}

std::string TVynForm::FormClassName() const {
    std::string name = metaObject()->className();
    // "ns::TFoo" gives "TFoo", the section name dialogs use for their placement.
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

void TVynForm::TranslateSelf() {
    if (const TVynLang* lang = TVynLang::Instance()) lang->TranslateForm(*this);
}

void TVynForm::CenterOnWorkArea() {
    const QRect area = WorkArea();
    const QSize size = frameGeometry().size();
    move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

void TVynForm::KeepOnScreen() {
    const QPoint topLeft = pos();
    const QSize size = frameGeometry().size();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(QRect(topLeft, size))) return;
    QRect area = WorkArea();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(topLeft)) area = screen->availableGeometry();
    const int left = std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width()));
    // Area 1920x1080, size 800x600 at (1500,900) moves to (1120,480); a window larger than the
    // area is aligned to its top-left.
    const int top = std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height()));
    move(left, top);
}

} // namespace adrelon::ui
