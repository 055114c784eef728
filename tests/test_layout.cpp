// The windows on the screens inspectors' laptops have: 1280×720 (and 1366×768) less a 40 px panel
// and the window manager's title bar. Whatever a page holds scrolls within the window; the
// window never asks for more than the screen.
#include "record/journal.h"
#include "mainwindow/journal_export_dialog.h"
#include "record/journal_export.h"
#include "mainwindow/protocol_details.h"
#include "support/login_fixture.h"
#if defined(HAVE_EMULATOR)
#include "support/emulator_peer.h"
#endif

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The smaller laptop screen, less a panel, a title bar and the window's borders.
constexpr int Panel = 40;
constexpr int TitleBar = 32;
constexpr int Borders = 8;
const QSize Room(1280 - Borders, 720 - Panel - TitleBar - Borders);

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

void verifyFits(const QString &what, const QSize &size)
{
    QVERIFY2(
        size.width() <= Room.width() && size.height() <= Room.height(),
        qPrintable(
            QStringLiteral("%1 asks for %2, the screen has %3").arg(what, sizeText(size), sizeText(Room))));
}
} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
  private slots:
    void mainWindowFitsTheScreen();
    void everyControlIsReachedOnTheSmallScreen();
    void dialogsFitAndTheirFieldsTakeAName();
};

// The main window's least size, before the day-total walk and after it (the closings in their
// table), fits the small screen: the pages scroll what it has no room for. The window opens
// within the screen, never above it, and keeps its size through the walk.
void TestLayout::mainWindowFitsTheScreen()
{
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    w.ensurePolished();
    verifyFits(QStringLiteral("the main window"), w.minimumSizeHint());

    f.showWithoutReads();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = w.screen()->availableGeometry();
    QVERIFY2(screen.contains(w.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3 on a screen of %4")
                            .arg(w.x())
                            .arg(w.y())
                            .arg(sizeText(w.size()), sizeText(screen.size()))));
#if defined(HAVE_EMULATOR)
    const QSize before = w.size();
    {
        RegisterModel model(demoState(QDateTime::currentDateTime()));
        EmulatorPeer peer(*f.port, model);
        w.ReadDeviceState();
        w.statePage.onReadDayTotals();
    }
    QVERIFY(w.control<QTableView>("ClosingsTable")->model()->rowCount() > 30);
    QCOMPARE(w.size(), before);
    verifyFits(QStringLiteral("the main window after the walk"), w.minimumSizeHint());
#endif
}

// With the window at its least size on the small screen, a control the focus comes to on any
// page (Tab, a mnemonic, a click) is scrolled into sight.
void TestLayout::everyControlIsReachedOnTheSmallScreen()
{
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    f.showWithoutReads();
    w.resize(w.minimumSizeHint());
    f.identify();
    w.control<QLineEdit>("Edit12")->setText("1"); // the fiscal report's fields take input only then
    for (const char *pageName : {"TabSheet9", "TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"}) {
        QWidget *page = w.control<QWidget>(pageName);
        w.SelectPageFromProgram(page);
        int reached = 0;
        for (QWidget *control : page->findChildren<QWidget *>()) {
            if (!control->isVisible() || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus) ||
                control->focusProxy())
                continue;
            control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // Clipped by the page's scroll area, or by the window, a control out of sight has
            // nothing of it left to paint.
            QVERIFY2(!control->visibleRegion().isEmpty(),
                     qPrintable(QStringLiteral("%1/%2 is out of sight")
                                    .arg(QLatin1String(pageName), control->objectName())));
            ++reached;
        }
        QVERIFY2(reached > 1, pageName);
    }
}

// The login and about windows and the protocol's dialogs fit the small screen, and their fields
// are wide enough for a name or an address as typed.
void TestLayout::dialogsFitAndTheirFieldsTakeAName()
{
    LoginFixture f;
    for (QWidget *window : {static_cast<QWidget *>(&f.form1), static_cast<QWidget *>(&f.aboutBox)}) {
        window->ensurePolished();
        verifyFits(window->objectName(), window->sizeHint().expandedTo(window->minimumSizeHint()));
    }
    QTemporaryDir dir;
    Journal journal(dir.path());
    ProtocolDetailsDialog details(ProtocolDetails{});
    ProtocolRangeDialog range(journal);
    JournalExportDialog exportDialog(journal);
    for (QDialog *dialog : std::initializer_list<QDialog *>{&details, &range, &exportDialog}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        verifyFits(dialog->windowTitle(), dialog->size());
        for (QWidget *field : dialog->findChildren<QWidget *>()) {
            const bool input = qobject_cast<QLineEdit *>(field) || qobject_cast<QComboBox *>(field) ||
                               qobject_cast<QAbstractSpinBox *>(field);
            if (input && qobject_cast<QFormLayout *>(dialog->layout()) &&
                !qobject_cast<QComboBox *>(field->parentWidget()) &&
                !qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
                QVERIFY2(field->width() >= 250,
                         qPrintable(dialog->windowTitle() + u'/' + field->objectName() +
                                    QStringLiteral(": %1 px").arg(field->width())));
        }
        dialog->hide();
    }
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
