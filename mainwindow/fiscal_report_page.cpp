#include "link/cp1251.h"
#include "link/register_client.h"
#include "tform2.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"

#include <QDate>
#include <QStyle>

namespace
{
// RadioGroup1's item index: bit 0 = range by day-closing numbers, bit 1 = short report.
constexpr int ByNumbers = 1;
constexpr int ShortForm = 2;
constexpr int FullByDate = 0;
constexpr int FullByNumber = ByNumbers;
constexpr int ShortByDate = ShortForm;
constexpr int ShortByNumber = ShortForm | ByNumbers;

constexpr std::uint8_t ReportPasswordFill = 0x00;

// Day in bits 0..4, month in 5..8, two-digit year in 9..15. Values out of range are packed
// unchanged (a day above 31 sets month bits, a negative number its two's complement bits);
// the register answers for them.
std::uint16_t PackDate(int day, int month, int year)
{
    const auto bits = [](int v) { return static_cast<std::uint32_t>(v); };
    return static_cast<std::uint16_t>(bits(day) | bits(month) << 5 | bits(year) << 9);
}

bool InRange(const QLineEdit *edit, int low, int high)
{
    return IntInRange(edit->text(), low, high);
}
} // namespace

void TForm2::connectFiscalReportPage()
{
    Dialogs &d = app_.dialogs;
    fiscal.BitBtn5->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    fiscal.RadioGroup1->setItems({QStringLiteral("Полный по дате"), QStringLiteral("Полный по номеру"),
                                  QStringLiteral("Неполный по дате"), QStringLiteral("Неполный по номеру")});
    fiscal.RadioGroup1->setItemIndex(FullByNumber);

    OnChecked(fiscal.RadioButton1, d, [this] { RadioButton1Click(); });
    OnChecked(fiscal.RadioButton2, d, [this] { RadioButton2Click(); });
    OnToggled(fiscal.CheckBox5, d, [this] { CheckBox5Click(); });
    for (QLineEdit *edit : {fiscal.Edit1, fiscal.Edit5, fiscal.Edit6, fiscal.Edit7, fiscal.Edit8,
                            fiscal.Edit9, fiscal.Edit10, fiscal.Edit11}) {
        OnChange(edit, d, [this] { Edit1Change(); });
        OnEnterKey(edit, fiscal.BitBtn5, d, [this] { Edit11KeyPress(); });
    }
    OnClick(fiscal.BitBtn5, d, [this] { BitBtn5Click(); });
}

void TForm2::RadioButton1Click()
{
    CheckFiscalReportInputs();
    const bool byDate = fiscal.RadioButton1->isChecked();
    for (QLineEdit *edit :
         {fiscal.Edit1, fiscal.Edit5, fiscal.Edit6, fiscal.Edit7, fiscal.Edit8, fiscal.Edit9})
        edit->setEnabled(byDate);
    fiscal.Edit10->setEnabled(!byDate);
    fiscal.Edit11->setEnabled(!byDate);
    fiscal.RadioGroup1->setItemIndex(fiscal.CheckBox5->isChecked() ? ShortByDate : FullByDate);
}

void TForm2::RadioButton2Click()
{
    CheckFiscalReportInputs();
    const bool byNumber = fiscal.RadioButton2->isChecked();
    for (QLineEdit *edit :
         {fiscal.Edit1, fiscal.Edit5, fiscal.Edit6, fiscal.Edit7, fiscal.Edit8, fiscal.Edit9})
        edit->setEnabled(!byNumber);
    fiscal.Edit10->setEnabled(byNumber);
    fiscal.Edit11->setEnabled(byNumber);
    fiscal.RadioGroup1->setItemIndex(fiscal.CheckBox5->isChecked() ? ShortByNumber : FullByNumber);
}

// Also the handler of the EKLZ page's CheckBox4: it reads this page's controls only.
void TForm2::CheckBox5Click()
{
    const bool shortForm = fiscal.CheckBox5->isChecked();
    if (fiscal.RadioButton1->isChecked())
        fiscal.RadioGroup1->setItemIndex(shortForm ? ShortByDate : FullByDate);
    if (fiscal.RadioButton2->isChecked())
        fiscal.RadioGroup1->setItemIndex(shortForm ? ShortByNumber : FullByNumber);
    fiscal.Label37->setVisible(shortForm);
}

void TForm2::Edit1Change()
{
    CheckFiscalReportInputs();
}

void TForm2::Edit11KeyPress()
{
    BitBtn5Click();
}

// Ranges only (the calendar is checked when the report is asked for), and the start is not
// compared with the end. The report needs the inspector password (sent first: an empty one is
// a wrong one and locks the register) and a chosen kind.
bool TForm2::FiscalReportInputsValid() const
{
    bool valid = false;
    if (fiscal.RadioButton1->isChecked())
        valid = InRange(fiscal.Edit1, 1, 31) && InRange(fiscal.Edit7, 1, 31) &&
                InRange(fiscal.Edit5, 1, 12) && InRange(fiscal.Edit8, 1, 12) &&
                InRange(fiscal.Edit6, 0, 99) && InRange(fiscal.Edit9, 0, 99);
    if (fiscal.RadioButton2->isChecked())
        valid = InRange(fiscal.Edit10, 1, 9999) && InRange(fiscal.Edit11, 1, 9999);
    return valid;
}

void TForm2::CheckFiscalReportInputs()
{
    UpdateActions();
}

QList<QPair<QString, QString>> TForm2::FiscalReportParameters(int kind) const
{
    QList<QPair<QString, QString>> parameters{
        {QStringLiteral("вид"), fiscal.RadioGroup1->items().value(kind)}};
    if (kind & ByNumbers) {
        parameters.append({QStringLiteral("гашения"),
                           fiscal.Edit10->text() + QStringLiteral(" – ") + fiscal.Edit11->text()});
    } else {
        const auto date = [](const QLineEdit *d, const QLineEdit *m, const QLineEdit *y) {
            return d->text() + u'.' + m->text() + u'.' + y->text();
        };
        parameters.append({QStringLiteral("даты"), date(fiscal.Edit1, fiscal.Edit5, fiscal.Edit6) +
                                                       QStringLiteral(" – ") +
                                                       date(fiscal.Edit7, fiscal.Edit8, fiscal.Edit9)});
    }
    return parameters;
}

// A date that is no day of the calendar (33.02.04, 29.02.05) would be packed into another,
// valid one, and the register would print a report nobody asked for.
bool TForm2::FiscalReportDatesValid()
{
    if (fiscal.RadioGroup1->itemIndex() & ByNumbers)
        return true;
    struct Field {
        const char16_t *name;
        QLineEdit *day, *month, *year;
    };
    for (const Field &field : {Field{u"Начальная дата", fiscal.Edit1, fiscal.Edit5, fiscal.Edit6},
                               Field{u"Конечная дата", fiscal.Edit7, fiscal.Edit8, fiscal.Edit9}}) {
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
// RadioGroup1's index alone, not the radio buttons.
void TForm2::BitBtn5Click()
{
    // Checked before the port opens: a character the register cannot take sends nothing.
    cp1251::encode(ui.Edit12->text());
    const int kind = fiscal.RadioGroup1->itemIndex();
    if (!FiscalReportDatesValid())
        return;

    Connection conn(app_.link, {QStringLiteral("фискальный отчёт"), FiscalReportParameters(kind),
                                QStringLiteral("Отчёт принят ФР, идёт печать")});
    if (!PortOpened(conn))
        return;
    if (!InspectorPasswordAccepted(ReportPasswordFill))
        return;

    // A parameter that is not a whole number ends the operation here with the conversion
    // error; the connection guard closes the port.
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    if (kind & ByNumbers) {
        start = static_cast<std::uint16_t>(StrToInt(fiscal.Edit10->text()));
        end = static_cast<std::uint16_t>(StrToInt(fiscal.Edit11->text()));
    } else {
        const int startDay = StrToInt(fiscal.Edit1->text());
        const int startMonth = StrToInt(fiscal.Edit5->text());
        const int startYear = StrToInt(fiscal.Edit6->text());
        const int endDay = StrToInt(fiscal.Edit7->text());
        const int endMonth = StrToInt(fiscal.Edit8->text());
        const int endYear = StrToInt(fiscal.Edit9->text());
        start = PackDate(startDay, startMonth, startYear);
        end = PackDate(endDay, endMonth, endYear);
    }
    const RegisterResult<Done> report =
        RegisterClient(app_.link).fiscalReport((kind & ShortForm) != 0, (kind & ByNumbers) != 0, start, end);
    if (report)
        return;
    const RegisterFailure &failure = report.failure();
    if (failure.kind == RegisterFailure::NoAnswer)
        app_.dialogs.ShowMessage(texts::NoAnswer);
    else if (failure.code == rc::NotFiscal)
        app_.dialogs.ShowMessage(QStringLiteral("Необходима фискализация ФР!"));
    else
        app_.dialogs.ShowMessage(Explained(
            WithCode(QStringLiteral("Ошибка вывода фискального отчета "), failure.code), failure.code));
}
