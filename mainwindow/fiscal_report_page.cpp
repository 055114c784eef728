#include "fiscal_report_page.h"
#include "link/cp1251.h"
#include "link/register_client.h"
#include "page_setup.h"
#include "passwords.h"
#include "toolkit/conversions.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"
#include "toolkit/radio_group.h"

#include <QDate>
#include <QStyle>

namespace
{
// The report's kind: bit 0 = range by day-closing numbers, bit 1 = short report.
constexpr int ByNumbers = 1;
constexpr int ShortForm = 2;
constexpr int FullByDate = 0;
constexpr int FullByNumber = ByNumbers;
constexpr int ShortByDate = ShortForm;
constexpr int ShortByNumber = ShortForm | ByNumbers;

// The kinds in words, by their code, for the journal.
const char16_t *const KindNames[] = {u"Полный по дате", u"Полный по номеру", u"Неполный по дате",
                                     u"Неполный по номеру"};

bool InRange(const QLineEdit *edit, int low, int high)
{
    return IntInRange(edit->text(), low, high);
}

} // namespace

FiscalReportPage::FiscalReportPage(RegisterSession &session, AppContext &app, QWidget *tab)
    : ui(SetUpOn<Ui::FiscalReportPage>(tab)), session_(session), app_(app), byDateButton(ui.RadioButton1),
      byNumberButton(ui.RadioButton2), shortFormBox(ui.CheckBox5), startDayEdit(ui.Edit1),
      startMonthEdit(ui.Edit5), startYearEdit(ui.Edit6), endDayEdit(ui.Edit7), endMonthEdit(ui.Edit8),
      endYearEdit(ui.Edit9), firstClosingEdit(ui.Edit10), lastClosingEdit(ui.Edit11),
      printReportButton(ui.BitBtn5)
{
    Dialogs &d = app_.dialogs;
    printReportButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));

    OnChecked(byDateButton, d, [this] { onByDate(); });
    OnChecked(byNumberButton, d, [this] { onByNumber(); });
    OnToggled(shortFormBox, d, [this] { onShortFormToggled(); });
    for (QLineEdit *edit : {startDayEdit, startMonthEdit, startYearEdit, endDayEdit, endMonthEdit,
                            endYearEdit, firstClosingEdit, lastClosingEdit}) {
        OnChange(edit, d, [this] {
            showRangeWarning();
            emit inputsChanged();
        });
        OnEnterKey(edit, printReportButton, d, [this] { onPrintReport(); });
    }
    OnClick(printReportButton, d, [this] { onPrintReport(); });
    dateRangeWarning = AddFieldWarning(ui.GroupBox3->layout(), QStringLiteral("DateRangeWarning"));
    numberRangeWarning = AddFieldWarning(ui.GroupBox4->layout(), QStringLiteral("NumberRangeWarning"));
}

std::optional<QString> FiscalReportPage::reversedRange(int kind) const
{
    if (kind & ByNumbers)
        return ReversedNumbers(firstClosingEdit->text(), lastClosingEdit->text());
    return ReversedDates(startDayEdit->text(), startMonthEdit->text(), startYearEdit->text(),
                         endDayEdit->text(), endMonthEdit->text(), endYearEdit->text());
}

void FiscalReportPage::showRangeWarning()
{
    ShowFieldWarning(dateRangeWarning,
                     byDateButton->isChecked() ? reversedRange(FullByDate) : std::optional<QString>());
    ShowFieldWarning(numberRangeWarning,
                     byNumberButton->isChecked() ? reversedRange(FullByNumber) : std::optional<QString>());
}

void FiscalReportPage::onByDate()
{
    showRangeWarning();
    emit inputsChanged();
    const bool byDate = byDateButton->isChecked();
    for (QLineEdit *edit :
         {startDayEdit, startMonthEdit, startYearEdit, endDayEdit, endMonthEdit, endYearEdit})
        edit->setEnabled(byDate);
    firstClosingEdit->setEnabled(!byDate);
    lastClosingEdit->setEnabled(!byDate);
    kind_ = shortFormBox->isChecked() ? ShortByDate : FullByDate;
}

void FiscalReportPage::onByNumber()
{
    showRangeWarning();
    emit inputsChanged();
    const bool byNumber = byNumberButton->isChecked();
    for (QLineEdit *edit :
         {startDayEdit, startMonthEdit, startYearEdit, endDayEdit, endMonthEdit, endYearEdit})
        edit->setEnabled(!byNumber);
    firstClosingEdit->setEnabled(byNumber);
    lastClosingEdit->setEnabled(byNumber);
    kind_ = shortFormBox->isChecked() ? ShortByNumber : FullByNumber;
}

void FiscalReportPage::onShortFormToggled()
{
    const bool shortForm = shortFormBox->isChecked();
    if (byDateButton->isChecked())
        kind_ = shortForm ? ShortByDate : FullByDate;
    if (byNumberButton->isChecked())
        kind_ = shortForm ? ShortByNumber : FullByNumber;
    ui.Label37->setVisible(shortForm);
}

void FiscalReportPage::enableInputs(bool passwordGiven)
{
    for (QWidget *widget :
         std::initializer_list<QWidget *>{byDateButton, byNumberButton, ui.StaticText1, ui.StaticText2,
                                          ui.StaticText3, ui.StaticText4, ui.StaticText5, ui.StaticText6})
        widget->setEnabled(passwordGiven);
    for (QLineEdit *edit :
         {startDayEdit, startMonthEdit, startYearEdit, endDayEdit, endMonthEdit, endYearEdit})
        edit->setEnabled(passwordGiven && byDateButton->isChecked());
    firstClosingEdit->setEnabled(passwordGiven && byNumberButton->isChecked());
    lastClosingEdit->setEnabled(passwordGiven && byNumberButton->isChecked());
}

void FiscalReportPage::showClockDate(int day, int month, int year)
{
    const auto show = [](QLineEdit *edit, int value) { ShowWhole(edit, QString::number(value)); };
    show(endDayEdit, day);
    show(endMonthEdit, month);
    show(endYearEdit, year);
}

// Ranges only (the calendar is checked when the report is asked for), and the start is not
// compared with the end. The report needs the inspector password (sent first: an empty one is
// a wrong one and locks the register) and a chosen kind.
bool FiscalReportPage::inputsValid() const
{
    bool valid = false;
    if (byDateButton->isChecked())
        valid = InRange(startDayEdit, 1, 31) && InRange(endDayEdit, 1, 31) &&
                InRange(startMonthEdit, 1, 12) && InRange(endMonthEdit, 1, 12) &&
                InRange(startYearEdit, 0, 99) && InRange(endYearEdit, 0, 99);
    if (byNumberButton->isChecked())
        valid = InRange(firstClosingEdit, 1, 9999) && InRange(lastClosingEdit, 1, 9999);
    return valid;
}

QList<QPair<QString, QString>> FiscalReportPage::reportParameters(int kind) const
{
    QList<QPair<QString, QString>> parameters{
        {QStringLiteral("вид"), QString::fromUtf16(KindNames[kind & 3])}};
    if (kind & ByNumbers) {
        parameters.append({QStringLiteral("гашения"),
                           firstClosingEdit->text() + QStringLiteral(" – ") + lastClosingEdit->text()});
    } else {
        const auto date = [](const QLineEdit *d, const QLineEdit *m, const QLineEdit *y) {
            return d->text() + u'.' + m->text() + u'.' + y->text();
        };
        parameters.append({QStringLiteral("даты"), date(startDayEdit, startMonthEdit, startYearEdit) +
                                                       QStringLiteral(" – ") +
                                                       date(endDayEdit, endMonthEdit, endYearEdit)});
    }
    return parameters;
}

// A date that is no day of the calendar (33.02.04, 29.02.05) would be packed into another,
// valid one, and the register would print a report nobody asked for.
bool FiscalReportPage::datesValid()
{
    if (kind_ & ByNumbers)
        return true;
    struct Field {
        const char16_t *name;
        QLineEdit *day, *month, *year;
    };
    for (const Field &field : {Field{u"Начальная дата", startDayEdit, startMonthEdit, startYearEdit},
                               Field{u"Конечная дата", endDayEdit, endMonthEdit, endYearEdit}}) {
        int day = 0, month = 0, year = 0;
        // A text that is no number is left to the conversion error of the operation.
        if (!TryStrToInt(field.day->text(), day) || !TryStrToInt(field.month->text(), month) ||
            !TryStrToInt(field.year->text(), year))
            continue;
        if (!QDate::isValid(2000 + year, month, day)) {
            app_.dialogs.ShowMessage(
                QStringLiteral("%1: %2.%3.%4 — такой даты нет. Исправьте дату.")
                    .arg(QString::fromUtf16(field.name), TwoDigits(day), TwoDigits(month), TwoDigits(year)));
            field.day->setFocus();
            return false;
        }
    }
    return true;
}

// The register prints a fiscal-memory report; only a result code comes back. The kind follows
// what the controls last set, not the radio buttons as they stand.
void FiscalReportPage::onPrintReport()
{
    // Checked before the port opens: a character the register cannot take sends nothing.
    cp1251::encode(session_.inspectorPassword());
    const int kind = kind_;
    if (!datesValid())
        return;
    // A start after the end is refused with a code that names no value: said here first, and
    // sent only when the inspector still wants it.
    if (const std::optional<QString> reversed = reversedRange(kind);
        reversed && !app_.dialogs.ConfirmOkCancel(ReversedValueQuestion(*reversed)))
        return;

    const OperationInfo report{OperationKind::FiscalReport, QStringLiteral("фискальный отчёт"), reportParameters(kind),
                               QStringLiteral("Отчёт принят ФР, идёт печать")};
    OperationRun::Run(app_, report, [&](OperationRun &run) {
        if (!InspectorPasswordAccepted(run, session_, RegisterClient::Unlocks::Other))
            return;
        // A parameter that is not a whole number ends the operation here with the conversion
        // error; the port is closed on the way out.
        const bool shortForm = (kind & ShortForm) != 0;
        const RegisterResult<Done> printed = [&] {
            if (kind & ByNumbers) {
                const int first = StrToInt(firstClosingEdit->text());
                return run.client().fiscalReportByNumbers(shortForm, first, StrToInt(lastClosingEdit->text()));
            }
            const RegisterDate start{StrToInt(startDayEdit->text()), StrToInt(startMonthEdit->text()),
                                     StrToInt(startYearEdit->text())};
            const RegisterDate end{StrToInt(endDayEdit->text()), StrToInt(endMonthEdit->text()),
                                   StrToInt(endYearEdit->text())};
            return run.client().fiscalReportByDates(shortForm, start, end);
        }();
        if (printed)
            return;
        const RegisterFailure &failure = printed.failure();
        if (failure.refused() && failure.code == rc::NotFiscal)
            run.tell(QStringLiteral("Необходима фискализация ФР!"));
        else
            run.fail(failure, {QStringLiteral("Ошибка вывода фискального отчета ")});
    });
}

void FiscalReportPage::clearInputs()
{
    for (QLineEdit *edit : {startDayEdit, startMonthEdit, startYearEdit, endDayEdit, endMonthEdit,
                            endYearEdit, firstClosingEdit, lastClosingEdit})
        edit->clear();
    // The kind chosen for the register before is chosen anew for this one.
    for (QRadioButton *button : {byDateButton, byNumberButton}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    shortFormBox->setChecked(false);
    kind_ = FullByNumber;
    showRangeWarning();
    emit inputsChanged();
}
