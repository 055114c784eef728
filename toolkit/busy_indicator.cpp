#include "toolkit/busy_indicator.h"
#include "link/device_link.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace
{
// The mark AllowStop puts on a button.
const char *const StopsOperation = "stopsOperation";

QAbstractButton *AsStopButton(QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (button && button->property(StopsOperation).toBool() && button->isVisible() && button->isEnabled())
        return button;
    return nullptr;
}

// The widget that fills a window: input from the window system reaches the window first.
QWidget *TopLevelOf(const QWindow *window)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window)
            return top;
    return nullptr;
}

QAbstractButton *StopButtonIn(QWidget *window)
{
    if (!window)
        return nullptr;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (AsStopButton(button))
            return button;
    return nullptr;
}

// A press, release or double click on a stop button, seen at its window or at the button.
bool ClickOnStopButton(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window)
        return AsStopButton(watched) != nullptr;
    QWidget *top = TopLevelOf(window);
    if (!top)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (AsStopButton(top->childAt(at)))
        return true;
    // A press on the button is let go wherever the pointer is; the button must hear it.
    const QAbstractButton *stop = StopButtonIn(top);
    return event->type() == QEvent::MouseButtonRelease && stop && stop->isDown();
}

// Esc where a stop button shows: the button is clicked (the key itself goes no further).
void StopOnEscape(QObject *watched, QEvent *event)
{
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return;
    QWidget *window = nullptr;
    if (auto *w = qobject_cast<QWindow *>(watched))
        window = TopLevelOf(w);
    else if (auto *widget = qobject_cast<QWidget *>(watched))
        window = widget->window();
    if (QAbstractButton *stop = StopButtonIn(window))
        stop->click();
}
} // namespace

BusyIndicator::BusyIndicator(DeviceLink &link, QObject *parent) : QObject(parent), link_(link)
{
    link_.setActivityObserver([this](bool open) { setBusy(open); });
    link_.port().setIdleHook([this](int maxMs) {
        if (busy_)
            QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    });
    qApp->installEventFilter(this);
}

BusyIndicator::~BusyIndicator()
{
    link_.setActivityObserver({});
    link_.port().setIdleHook({});
    if (busy_)
        QApplication::restoreOverrideCursor();
}

void BusyIndicator::AllowStop(QAbstractButton *button)
{
    button->setProperty(StopsOperation, true);
}

void BusyIndicator::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool BusyIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (!busy_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Close:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // A message box raised inside the connection answers its own input.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (watched == modal->windowHandle())
                return false;
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (widget == modal || modal->isAncestorOf(widget)))
                return false;
        }
        switch (event->type()) {
        case QEvent::Close:
            return event->spontaneous();
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return !ClickOnStopButton(watched, event);
        case QEvent::KeyPress:
            StopOnEscape(watched, event);
            return true;
        default:
            return true;
        }
    }
    default:
        return false;
    }
}
