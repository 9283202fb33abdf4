#include "kit/windows.h"

#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "data/clock.h"
#include "kit/access.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"

namespace ims::kit {

namespace {

QWidget* window(QWidget* owner, const QString& title, const QString& bg, QPoint at, QSize size) {
    // Parented to its owner, so it closes (is deleted) with it; Qt::Window keeps it top-level.
    auto* w = new QWidget(owner, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
    colours(w, bg);
    // The size is the window's inside; the place is where its frame starts, so a window at
    // (0, 0) keeps its own title bar on the screen.
    w->resize(size);
    w->move(at);
    w->show();
    // A new window takes the keyboard, also on a desktop without a window manager (a kiosk
    // till), where nothing else would move the focus off the window that opened it. Being
    // newly mapped, it is already on top of the others.
    w->activateWindow();
    return w;
}

}  // namespace

QWidget* main_window(QWidget* owner, const QString& title, const QString& bg) {
    return window(owner, title, bg, QPoint(0, 0), QSize(1350, 700));
}

QWidget* child_window(QWidget* owner, const QString& title) {
    QWidget* w = window(owner, title, QStringLiteral("white"), QPoint(220, 130), QSize(1040, 500));
    w->setFocus();  // the window itself, not one of its fields
    return w;
}

TitleBar title_bar(QWidget* window, const QString& title) {
    TitleBar bar;
    bar.icon = picture(QStringLiteral("brelvane.png"));

    // The title bar is one label holding the icon and the text, both anchored left, each with
    // a 20-pixel margin at its sides (20 before the icon, 20 between icon and text).
    auto* holder = label(window, {}, font(QStringLiteral("times new roman"), 40, true),
                         QStringLiteral("#010C48"), QStringLiteral("white"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(20);
    auto* image = new QLabel(holder);
    image->setPixmap(bar.icon);
    name_picture(image, QStringLiteral("Brelvane logo"));
    auto* text = label(holder, title, font(QStringLiteral("times new roman"), 40, true),
                       QStringLiteral("#010C48"), QStringLiteral("white"));
    row->addWidget(image);
    row->addWidget(text);
    row->addStretch(1);
    fill_x(holder, 0, 70);
    bar.title = holder;

    bar.logout =
        button(window, QStringLiteral("Logout"), font(QStringLiteral("times new roman"), 15, true),
               QStringLiteral("yellow"));
    put(bar.logout, {1100, 10, 150, 50});
    QObject::connect(bar.logout, &QPushButton::clicked, window, &QWidget::close);

    bar.clock = label(window, {}, font(QStringLiteral("times new roman"), 15),
                      QStringLiteral("#4d636d"), QStringLiteral("white"));
    bar.clock->setAlignment(Qt::AlignCenter);
    fill_x(bar.clock, 70, 30);
    return bar;
}

RevealBuilt::RevealBuilt(QWidget* window, QObject* built)
    : window_(window), built_(built), unwinding_(std::uncaught_exceptions()) {
    if (built_) built_->setParent(nullptr);
}

RevealBuilt::~RevealBuilt() {
    // A constructor ending by an exception frees its object: nothing to hand over then.
    const bool freed = std::uncaught_exceptions() > unwinding_;
    if (!window_) {
        // Closed under a dialog of the building; an object that lives on has no owner left.
        if (built_ && !freed) built_->deleteLater();
        return;
    }
    if (built_ && !freed) built_->setParent(window_);
    for (QWidget* w : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    }
}

QString clock_text(const QString& pattern) {
    const LocalTime t = now();
    QString text = pattern;
    text.replace(QStringLiteral("{date}"), QString::fromStdString(format_time(t, "%d-%m-%Y")));
    text.replace(QStringLiteral("{time}"), QString::fromStdString(format_time(t, "%H:%M:%S")));
    return text;
}

QTimer* every_200ms(QWidget* window, std::function<void()> tick) {
    auto* timer = new QTimer(window);  // dies with its window, so the refresh stops then
    timer->setInterval(200);
    // A tick runs from the event loop, so its failures take the silent-abandon rule.
    QObject::connect(timer, &QTimer::timeout, window,
                     [tick = std::move(tick)] { unguarded("clock", tick); });
    timer->start();
    return timer;
}

}  // namespace ims::kit
