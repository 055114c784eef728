#pragma once
#include <QDialog>
#include <QStringList>

class QTextBrowser;
class QUrl;

// Where the user guide may be, in the order looked at: the installed package's documentation
// folder next to the program, then the source tree the program was built from.
QStringList guideCandidates();
// The first of guideCandidates() that exists; empty when none does.
QString findGuide();

// «Руководство пользователя»: docs/guide.md with its pictures; its contents links jump to the
// sections. When the guide is missing, the window says where it looked.
class GuideViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit GuideViewer(QWidget *parent = nullptr, const QString &guidePath = findGuide());

    QTextBrowser *browser() const { return m_browser; }

  private:
    // A contents link scrolls to its section; a web or mail address goes to the desktop.
    void followLink(const QUrl &link);

    QTextBrowser *m_browser;
};
