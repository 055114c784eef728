#pragma once
#include <QObject>
#include <QString>

// What a page tells the window: the window listens, the page never calls it.
class PageSignals : public QObject
{
    Q_OBJECT
  signals:
    // An input changed: the window decides again which operations are offered.
    void inputsChanged();
    // A registration request went out: the inspector signs in anew; `notice` says why.
    void handOverToLogin(const QString &notice);
    // The register's clock was read: its date is the default end of the report pages.
    void clockDateShown(int day, int month, int year);
    // What the page did, in words, for the status bar (plain text).
    void resultToShow(const QString &text);
};
