#include "toolkit/busy_indicator.h"
#include "link/device_link.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

BusyIndicator::BusyIndicator(DeviceLink &link, QObject *parent) : QObject(parent), link_(link)
{
    link_.setActivityObserver([this](bool open) { setBusy(open); });
    link_.port().setIdleHook([this] {
        if (busy_)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
        return event->spontaneous() || event->type() != QEvent::Close;
    }
    default:
        return false;
    }
}
