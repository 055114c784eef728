#pragma once
#include <QObject>
#include <QtGlobal>

// A window's control by its design object name: how tests, the start-up and the guide's tour
// reach a window that keeps its controls to itself. A name the window lacks, or a control of
// another kind, is a programming error.
template <class T> T *NamedControl(const QObject &window, const char *objectName)
{
    T *found = window.findChild<T *>(QLatin1StringView(objectName));
    if (!found)
        qFatal("%s has no control %s of that kind", qPrintable(window.objectName()), objectName);
    return found;
}
