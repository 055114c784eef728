/*
 * Shows the program's modal message boxes and, once switched on, widens dialogs to fit their
 * titles. Plain messages and errors go straight into a box; both kinds of confirmation meet in
 * AskOkCancel, which receives either plain text or the HTML built from a ValuesQuestion.
 * SettlingDialogs wraps another Dialogs and settles the link's failed operations before passing a
 * message or an error on. The title fitter works apart from these, as an event filter on the
 * application object.
 */
#include "toolkit/dialogs.h"
#include "link/device_link.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

const QString &MessageBoxDialogs::title()
{
    // Built on the first call and kept until exit, so the returned reference stays valid for
    // callers that hold it.
    static const QString t = QStringLiteral("Программа фининспектора");
    return t;
}

static QWidget *activeParent()
{
    // Null when no window of the program is active; the box then opens without a parent.
    return QApplication::activeWindow();
}

void MessageBoxDialogs::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok, activeParent());
    box.setTextFormat(Qt::PlainText); // a port name or a register text is never markup
    box.exec();
}

QString ValuesQuestion::plainText() const
{
    QStringList lines;
    for (const auto &[label, value] : values)
        lines << label + QStringLiteral(": ") + value;
    // An empty warning adds no line, so no blank line appears between the values and the closing
    // paragraph.
    if (!warning.isEmpty())
        lines << warning;
    return question + QStringLiteral("\n\n") + lines.join(u'\n') + QStringLiteral("\n\n") + closing;
}

// Every question asks before something that cannot be undone: Enter and Esc both cancel.
static bool AskOkCancel(const QString &text, Qt::TextFormat format)
{
    QMessageBox box(QMessageBox::Question, MessageBoxDialogs::title(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, activeParent());
    box.setTextFormat(format);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // Only OK gives true; Cancel, Esc and closing the box give false.
    return box.exec() == QMessageBox::Ok;
}

bool MessageBoxDialogs::ConfirmOkCancel(const QString &text)
{
    return AskOkCancel(text, Qt::PlainText);
}

QString ValuesQuestion::html() const
{
    // Rich text for the font only: every text is escaped, so none of it is ever markup.
    const auto paragraph = [](const QString &text) {
        // Escaping comes before the line breaks are put in; the other way round the inserted <br>
        // would itself be escaped and shown as text.
        return QStringLiteral("<p>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
               QStringLiteral("</p>");
    };
    QString rows;
    // Both texts go into one arg call, which fills %1 and %2 in a single pass, so a "%2" inside a
    // label stays as it is. Spaces become &nbsp; after escaping, because HTML would fold a run of
    // spaces in a value into one.
    for (const auto &[label, value] : values)
        rows +=
            QStringLiteral(
                "<tr><td>%1:&nbsp;</td><td style=\"font-family: monospace; font-weight: bold;\">%2</td></tr>")
                .arg(label.toHtmlEscaped(), value.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
    QString out =
        paragraph(question) + QStringLiteral("<table cellspacing=\"0\">") + rows + QStringLiteral("</table>");
    if (!warning.isEmpty())
        out += QStringLiteral("<p><b>%1</b></p>").arg(warning.toHtmlEscaped());
    return out + paragraph(closing);
}

bool MessageBoxDialogs::ConfirmValues(const ValuesQuestion &question)
{
    return AskOkCancel(question.html(), Qt::RichText);
}

void MessageBoxDialogs::ShowError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, activeParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SettlingDialogs::ShowMessage(const QString &text)
{
    // Must come before the box: ShowMessage blocks until the user closes it.
    link_.settleFailedOperations();
    shown_.ShowMessage(text);
}

void SettlingDialogs::ShowError(const QString &text)
{
    link_.settleFailedOperations();
    shown_.ShowError(text);
}

namespace
{
class DialogTitleFitter : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, this sees events of all its objects, so the cheap type
        // test comes first. Returning false lets the event go on to the dialog.
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        // A QMessageBox is a QDialog too and passes the first cast, so it is excluded by its own.
        // A dialog embedded in another widget has no title bar to fit.
        if (!dialog || !dialog->isWindow() || qobject_cast<QMessageBox *>(dialog))
            return false;
        // The title in the title bar's bold type, and room for the icon and the buttons beside it.
        QFont titleFont = dialog->font();
        titleFont.setBold(true);
        const int needed = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 160;
        // Only ever widens: a title 300 pixels wide needs 460, so a dialog of 400 grows to 460 and
        // one of 500 keeps its width.
        if (dialog->width() < needed)
            dialog->resize(needed, dialog->height());
        return false;
    }
};
} // namespace

void KeepDialogTitlesWhole()
{
    // The application owns the filter, and QPointer turns null when it is deleted. A second call
    // therefore installs nothing while the filter lives, and a call before the application exists
    // does nothing.
    static QPointer<DialogTitleFitter> fitter;
    if (fitter || !qApp)
        return;
    fitter = new DialogTitleFitter(qApp);
    qApp->installEventFilter(fitter);
}
