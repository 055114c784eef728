/*
 * Checks and cleans what is typed into the program's fields and words the warnings about it.
 * AcceptDigitsOnly gives an edit a validator and an event filter, both relying on PastedDigits to
 * drop separators and refuse letters. The range and clock checks parse field texts and return a
 * message, or nothing when the values are in order or cannot be read as values. Such a message can
 * go to a label made by AddFieldWarning through ShowFieldWarning, or into the question that
 * ReversedValueQuestion builds.
 */
#include "toolkit/inputs.h"
#include "toolkit/conversions.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QDateTime>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTime>
#include <QValidator>
#include <algorithm>
#include <array>

namespace
{
// Only ASCII digits count. QChar::isDigit would also take digits of other scripts, for which the
// subtraction in digitAt gives wrong numbers.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Symbols are not punctuation in Unicode: a hyphen or a bracket is dropped, but a plus sign is
// neither digit nor separator and makes PastedDigits refuse the text.
bool isSeparator(QChar c)
{
    return c.isSpace() || c.isPunct();
}

// Typing and any text set on the field: a letter is refused (the edit undoes the keystroke),
// separators are dropped.
class DigitsValidator : public QValidator
{
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override
    {
        const std::optional<QString> digits = PastedDigits(input);
        if (!digits)
            return Invalid;
        if (*digits != input) {
            // Moves the cursor back by the number of separators dropped before it: in "12 34" with
            // the cursor at 4, the part before it "12 3" shrinks from 4 to 3 characters, so the
            // cursor goes to 3. It must be worked out before input is replaced. The prefix surely
            // has a value, since the whole text did.
            pos -= static_cast<int>(input.left(pos).size() - PastedDigits(input.left(pos))->size());
            input = *digits;
        }
        return Acceptable;
    }
};

// The edit's own paste inserts the whole text and cuts it to the length before the validator
// sees it, so "5001 0073 2259" would lose its last digits: each way of pasting inserts the
// cleaned digits instead.
class DigitsPaste : public QObject
{
  public:
    // The edit is the parent, so the filter is deleted with it and edit_ needs no guard.
    explicit DigitsPaste(QLineEdit *edit) : QObject(edit), edit_(edit) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The edit is told of its own hiding while it is destroyed: only the events of a paste
        // may look at it as an edit.
        const QEvent::Type type = event->type();
        if (watched != edit_ || (type != QEvent::KeyPress && type != QEvent::MouseButtonRelease &&
                                 type != QEvent::Drop && type != QEvent::ContextMenu))
            return false;
        // A read-only edit keeps its own handling, including its own context menu.
        if (edit_->isReadOnly())
            return false;
        switch (type) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
                paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
                // Consumed even when the text was refused; otherwise the edit would go on to paste
                // the raw text itself.
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Only platforms with a mouse selection, such as X11, paste with the middle button;
            // elsewhere the click is left to the edit.
            if (mouse->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
                return false;
            // insert replaces selected text, so the selection is cleared first and the text goes
            // in at the point clicked.
            edit_->deselect();
            edit_->setCursorPosition(edit_->cursorPositionAt(mouse->position().toPoint()));
            paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!drop->mimeData()->hasText())
                return false;
            // As with the middle button, the text goes in where it is dropped and replaces no
            // selection.
            edit_->deselect();
            edit_->setCursorPosition(edit_->cursorPositionAt(drop->position().toPoint()));
            paste(drop->mimeData()->text());
            drop->acceptProposedAction();
            return true;
        }
        case QEvent::ContextMenu: {
            QMenu *menu = edit_->createStandardContextMenu();
            // The edit's own paste entry, known by its shortcut (its words are translated).
            const QString pasteKey =
                u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
            for (QAction *action : menu->actions()) {
                if (action->text().endsWith(pasteKey)) {
                    // Drops the edit's own connection first; with both in place one choice would
                    // paste twice, once uncleaned.
                    disconnect(action, &QAction::triggered, edit_, nullptr);
                    connect(action, &QAction::triggered, this,
                            [this] { paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });
                }
            }
            // exec runs its own event loop, in which the edit may be destroyed and take its child
            // menu along. The guard is then null and the delete below does nothing; a plain
            // pointer would be deleted twice.
            const QPointer<QMenu> guard(menu);
            menu->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            delete guard.data();
            return true;
        }
        default:
            return false;
        }
    }

  private:
    void paste(const QString &text)
    {
        // Text with a letter in it leaves the field and its selection untouched.
        if (const std::optional<QString> digits = PastedDigits(text))
            edit_->insert(*digits); // replaces the selection, cut to the length
    }

    QLineEdit *edit_;
};

int digitAt(const QString &digits, qsizetype i)
{
    return digits.at(i).unicode() - u'0';
}

// The check digit over the digits before it: the weighted sum mod 11, then mod 10.
template <std::size_t N> bool checkDigitHolds(const QString &digits, const std::array<int, N> &weights)
{
    // For 1234567894 the nine weighted digits add up to 279; 279 mod 11 is 4, which equals the
    // tenth digit, so the number passes.
    int sum = 0;
    for (std::size_t i = 0; i < N; ++i)
        sum += weights[i] * digitAt(digits, static_cast<qsizetype>(i));
    // A remainder of 10 is no single digit, and the second modulus makes it 0. The digit at index
    // N is read here, so the text must hold at least N + 1 digits; InnCheckDigitsValid tests the
    // length first.
    return sum % 11 % 10 == digitAt(digits, N);
}

bool tenDigitInn(const QString &d)
{
    return checkDigitHolds(d, std::array{2, 4, 10, 3, 5, 9, 4, 6, 8});
}

bool twelveDigitInn(const QString &d)
{
    // The first call checks the eleventh digit over the ten before it, the second the twelfth over
    // eleven, the first check digit included.
    return checkDigitHolds(d, std::array{7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) &&
           checkDigitHolds(d, std::array{3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8});
}
} // namespace

std::optional<QString> PastedDigits(const QString &text)
{
    QString digits;
    // Stops at the first character that is neither digit nor separator. Empty text or separators
    // alone give an empty string, which is a value and not a refusal.
    for (const QChar c : text) {
        if (isDigit(c))
            digits += c;
        else if (!isSeparator(c))
            return std::nullopt;
    }
    return digits;
}

void AcceptDigitsOnly(QLineEdit *edit)
{
    edit->setValidator(new DigitsValidator(edit));
    edit->installEventFilter(new DigitsPaste(edit));
}

bool InnCheckDigitsValid(const QString &digits)
{
    // Comes first because the weighted sums assume digits. An empty text passes this test and is
    // turned down by its length at the end.
    if (!std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    if (digits.size() == 10)
        return tenDigitInn(digits);
    // A twelve-digit number that fails its own check gets a second chance as a padded one:
    // "001234567894" loses its two zeros and is checked as 1234567894.
    if (digits.size() == 12)
        return twelveDigitInn(digits) ||
               (digits.startsWith(QLatin1String("00")) && tenDigitInn(digits.mid(2)));
    return false;
}

QString GroupedDigits(const QString &digits)
{
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); i += 4) {
        if (i > 0)
            grouped += u' ';
        // mid stops at the end of the text, so the last group may be shorter than four.
        grouped += digits.mid(i, 4);
    }
    return grouped;
}

std::optional<QString> ClockInputProblem(const QString &day, const QString &month, const QString &year2,
                                         const QString &hour, const QString &minute)
{
    int d = 0, mo = 0, y = 0, h = 0, mi = 0;
    // The date is judged only when all three parts are numbers: 31, 2 and 25 make 31 February
    // 2025, which QDate rejects. A bad date is reported before the time is looked at, so one
    // message comes at a time.
    if (TryStrToInt(day, d) && TryStrToInt(month, mo) && TryStrToInt(year2, y) &&
        !QDate::isValid(2000 + y, mo, d))
        return QStringLiteral("Дата: %1.%2.%3 — такой даты нет. Исправьте дату.")
            .arg(TwoDigits(d), TwoDigits(mo), TwoDigits(y));
    if (TryStrToInt(hour, h) && TryStrToInt(minute, mi) && !QTime::isValid(h, mi, 0))
        return QStringLiteral("Время: %1:%2 — такого времени нет. Исправьте время.")
            .arg(TwoDigits(h), TwoDigits(mi));
    return std::nullopt;
}

namespace
{
std::optional<QDate> DateOfFields(const QString &day, const QString &month, const QString &year2)
{
    int d = 0, m = 0, y = 0;
    // The limits keep the year between 2000 and 2099, so a date shown again with two year digits
    // cannot be mistaken for one of another century.
    if (!TryStrToInt(day, d) || !TryStrToInt(month, m) || !TryStrToInt(year2, y) || y < 0 || y > 99)
        return std::nullopt;
    const QDate date(2000 + y, m, d);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QString> LaterStart(const std::optional<QDate> &start, const std::optional<QDate> &end)
{
    // Equal dates are in order: a range of one day is allowed.
    if (!start || !end || *start <= *end)
        return std::nullopt;
    const QString format = QStringLiteral("dd.MM.yy");
    return QStringLiteral("Начальная дата %1 позже конечной %2")
        .arg(start->toString(format), end->toString(format));
}
} // namespace

std::optional<QString> ReversedDates(const QString &startDay, const QString &startMonth,
                                     const QString &startYear, const QString &endDay, const QString &endMonth,
                                     const QString &endYear)
{
    return LaterStart(DateOfFields(startDay, startMonth, startYear), DateOfFields(endDay, endMonth, endYear));
}

std::optional<QString> ReversedDdmmyy(const QString &start, const QString &end)
{
    const auto date = [](const QString &text) -> std::optional<QDate> {
        // Fixes the slicing below: "050325" gives 05, 03 and 25, that is 5 March 2025. Any other
        // length, or a sign or a space among the six characters, counts as no date.
        if (text.size() != 6 || !std::all_of(text.begin(), text.end(), isDigit))
            return std::nullopt;
        return DateOfFields(text.mid(0, 2), text.mid(2, 2), text.mid(4, 2));
    };
    return LaterStart(date(start), date(end));
}

std::optional<QString> ReversedNumbers(const QString &first, const QString &last)
{
    int a = 0, b = 0;
    // Equal numbers are a range of one and bring no warning.
    if (!TryStrToInt(first, a) || !TryStrToInt(last, b) || a <= b)
        return std::nullopt;
    return QStringLiteral("Начальный номер %1 больше конечного %2").arg(a).arg(b);
}

std::optional<QString> ClockBeforeRegister(const QString &day, const QString &month, const QString &year2,
                                           const QString &hour, const QString &minute,
                                           const QDateTime &registerClock)
{
    const std::optional<QDate> date = DateOfFields(day, month, year2);
    int h = 0, mi = 0;
    // Without a full date and time, or before the register's clock has been read, there is nothing
    // to compare and so no warning.
    if (!date || !TryStrToInt(hour, h) || !TryStrToInt(minute, mi) || !QTime::isValid(h, mi, 0) ||
        !registerClock.isValid())
        return std::nullopt;
    const QDateTime wanted(*date, QTime(h, mi));
    // The register's clock counts whole minutes: the minute it showed is no earlier time.
    const QDateTime shown(registerClock.date(),
                          QTime(registerClock.time().hour(), registerClock.time().minute()));
    // A clock read at 16:58:40 is compared as 16:58, so setting 16:58 passes and 16:57 is
    // reported. With the seconds kept, 16:58 would count as earlier.
    if (wanted >= shown)
        return std::nullopt;
    const QString format = QStringLiteral("dd.MM.yy hh:mm");
    return QStringLiteral("Новое время %1 раньше часов ФР (%2 при последнем чтении)")
        .arg(wanted.toString(format), shown.toString(format));
}

QString ReversedValueQuestion(const QString &warning)
{
    // The full stop is added here, so the warning passed in must end without one, as those from
    // the range and clock checks do.
    return warning +
           QStringLiteral(".\n\nФР, скорее всего, откажет в таком запросе. Всё равно отправить его?");
}

void KeepRoomWhenHidden(QWidget *widget)
{
    // sizePolicy returns a copy; the change takes effect only when it is set back on the widget.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QLabel *AddFieldWarning(QLayout *layout, const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000;"));
    // One line's room kept while hidden: a warning that comes and goes moves no other field.
    label->setText(QStringLiteral(" "));
    KeepRoomWhenHidden(label);
    // Hidden explicitly, so that showing the parent window later does not bring the label up with
    // it.
    label->hide();
    // In a grid rowCount is the first row after those in use, and a column span of -1 reaches the
    // right edge. Other layouts simply append the label, and each layout takes charge of placing
    // it in its widget.
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    else
        layout->addWidget(label);
    return label;
}

void ShowFieldWarning(QLabel *label, const std::optional<QString> &warning)
{
    // When there is no warning the old text stays in the hidden label, so the room kept for it
    // does not change size at that moment.
    if (warning)
        label->setText(*warning);
    label->setVisible(warning.has_value());
}

void ShowAsValue(QLineEdit *edit)
{
    QPalette palette = edit->palette();
    // Copies the active text and background brushes into the disabled group, so the edit looks the
    // same in both states. The colours are taken at the time of the call; a palette changed later
    // is not followed.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::Base})
        palette.setBrush(QPalette::Disabled, role, palette.brush(QPalette::Active, role));
    edit->setPalette(palette);
}
