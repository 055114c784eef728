#pragma once
#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QTextBrowser;
class QUrl;

// Where the user guide may be, in the order looked at: the installed package's documentation
// folder next to the program, then the source tree the program was built from.
QStringList guideCandidates();
// The first of guideCandidates() that exists; empty when none does.
QString findGuide();

// «Руководство пользователя»: docs/guide.md with its pictures, scaled down to the window's width;
// its contents links jump to the sections, «Назад» and «Вперёд» (Alt+Left, Alt+Right) go back
// and forth between the places a link led to, and Ctrl+F searches the text. When the guide is
// missing, the window says where it looked.
class GuideViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit GuideViewer(QWidget *parent = nullptr, const QString &guidePath = findGuide());

    QTextBrowser *browser() const { return m_browser; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *forwardButton() const { return m_forward; }

    // Goes to the place before the last link followed, or after the last step back.
    void back();
    void forward();
    // The next place the search field's text occurs, from the cursor on and then from the top;
    // false when the guide does not hold it.
    bool findNext();

  protected:
    // The pictures follow the width of the text's view.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // A contents link scrolls to its section; a web or mail address goes to the desktop.
    void followLink(const QUrl &link);
    // The pictures at their own size, or the text's width where that is smaller.
    void fitPictures();
    void fitPicturesOnce();
    void updateHistoryButtons();
    void returnTo(QList<int> &from, QList<int> &other);

    QTextBrowser *m_browser;
    QLineEdit *m_search;
    QPushButton *m_back;
    QPushButton *m_forward;
    // Places as the view's scroll position.
    QList<int> m_backPlaces, m_forwardPlaces;
    QHash<QString, QSize> m_pictureSizes; // each picture's own size, by its name
    int m_fittedWidth = -1;
    bool m_fitting = false, m_refit = false;
};
