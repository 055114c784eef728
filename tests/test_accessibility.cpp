#include "support/login_fixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QtTest>

// What a screen reader gets from the windows: every input says what it is for.
class TestAccessibility : public QObject
{
    Q_OBJECT
  private slots:
    void everyInputHasAName();
    void tablesAndProgressHaveNames();
};

namespace
{
// The inputs of a window, the line edits inside combo and spin boxes being theirs.
QList<QWidget *> inputsOf(QWidget *window)
{
    QList<QWidget *> inputs;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                           qobject_cast<QAbstractSpinBox *>(w);
        const QWidget *parent = w->parentWidget();
        const bool part =
            qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent);
        if (input && !part)
            inputs << w;
    }
    return inputs;
}

QString where(const QWidget *w)
{
    QString path = w->objectName();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            path = p->objectName() + u'/' + path;
    return path;
}
} // namespace

void TestAccessibility::everyInputHasAName()
{
    LoginFixture f;
    int checked = 0;
    for (QWidget *window : {static_cast<QWidget *>(&f.form1), static_cast<QWidget *>(f.form2.get()),
                            static_cast<QWidget *>(&f.aboutBox)}) {
        for (QWidget *input : inputsOf(window)) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(input);
            QVERIFY(iface);
            // The name a reader says; a combo box's name is its text on this platform, so its label
            // must reach the reader as its label relation or its own accessible name.
            const bool labelled =
                !input->accessibleName().isEmpty() || !iface->relations(QAccessible::Label).isEmpty();
            QVERIFY2(!iface->text(QAccessible::Name).isEmpty() && labelled, qPrintable(where(input)));
            ++checked;
        }
    }
    QVERIFY(checked > 40); // the pages were there to look at
}

void TestAccessibility::tablesAndProgressHaveNames()
{
    LoginFixture f;
    for (QWidget *w : f.form2->findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QProgressBar *>(w))
            continue;
        // A table's headers, a combo box's list: parts of their widget, announced with it.
        if (qobject_cast<QHeaderView *>(w) || w->inherits("QComboBoxListView") ||
            w->inherits("QCalendarView"))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(where(w)));
    }
    // The walk's progress line is read as its text, with what it counts as its description.
    QAccessibleInterface *progress =
        QAccessible::queryAccessibleInterface(f.form2->control<QLabel>("Panel5"));
    QCOMPARE(progress->text(QAccessible::Name), f.form2->control<QLabel>("Panel5")->text());
    QVERIFY(!progress->text(QAccessible::Description).isEmpty());
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
