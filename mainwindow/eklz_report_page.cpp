#include "link/register_client.h"
#include "pack_digits.h"
#include "tform2.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"

#include <QStyle>
#include <algorithm>

namespace
{
// A date typed as ДДММГГ travels as year, month, day.
QByteArray PackDate(const QString &text)
{
    QByteArray bcd = PackDigits(text, 3, false);
    std::reverse(bcd.begin(), bcd.end());
    return bcd;
}

bool HoldsNonNegative(const QLineEdit *edit)
{
    return IntOrMinusOne(edit->text()) >= 0;
}

// The kind codes written into Label38; "Label38" (no number) means no kind was chosen.
enum ReportKind { ByShifts = 1, ByDates, ShiftTotals, ActivationTotals, DocumentByKpk, ControlTape };

// Chooses a report kind: its parameter page (none for the activation totals, where Panel3
// shows "Нет параметров"), its code in Label38, and whether the partial report may be asked.
void ChooseReportKind(TForm2 &form, ReportKind kind, QWidget *parameterPage, bool offersPartial)
{
    Ui::EklzReportPage &page = form.eklz;
    if (parameterPage) {
        page.PageControl3->setCurrentWidget(parameterPage);
        page.PageControl3->show();
    } else {
        page.PageControl3->hide();
    }
    page.Panel3Caption->setVisible(!parameterPage);
    page.Panel3->show();
    page.Label38->setText(QString::number(kind));
    page.CheckBox4->setVisible(offersPartial);
    form.UpdateActions();
}
} // namespace

void TForm2::connectEklzReportPage()
{
    Dialogs &d = app_.dialogs;
    OnChecked(eklz.RadioButton3, d, [this] { RadioButton3Click(); });
    OnChecked(eklz.RadioButton4, d, [this] { RadioButton4Click(); });
    OnChecked(eklz.RadioButton7, d, [this] { RadioButton7Click(); });
    OnChecked(eklz.RadioButton5, d, [this] { RadioButton5Click(); });
    OnChecked(eklz.RadioButton8, d, [this] { RadioButton8Click(); });
    OnChecked(eklz.RadioButton6, d, [this] { RadioButton6Click(); });
    // The partial-report box shares the fiscal report page's handler, which looks only at
    // its own page: ticking it here matters only when a report frame is built.
    OnToggled(eklz.CheckBox4, d, [this] { CheckBox5Click(); });
    for (QLineEdit *edit : {eklz.Edit52, eklz.Edit53, eklz.Edit54, eklz.Edit57, eklz.Edit60, eklz.Edit61}) {
        OnChange(edit, d, [this] { CheckEklzReportInputs(); });
        OnEnterKey(edit, eklz.BitBtn7, d, [this] { Edit57KeyPress(); });
    }
    OnClick(eklz.BitBtn7, d, [this] { BitBtn7Click(); });
    OnClick(eklz.BitBtn1, d, [this] { BitBtn1Click(); });
    eklz.BitBtn7->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
}

void TForm2::RadioButton3Click()
{
    ChooseReportKind(*this, ByShifts, eklz.TabSheet10, true);
}
void TForm2::RadioButton4Click()
{
    ChooseReportKind(*this, ByDates, eklz.TabSheet11, true);
}
void TForm2::RadioButton7Click()
{
    ChooseReportKind(*this, ShiftTotals, eklz.TabSheet12, false);
}
void TForm2::RadioButton5Click()
{
    ChooseReportKind(*this, DocumentByKpk, eklz.TabSheet13, false);
}
void TForm2::RadioButton8Click()
{
    ChooseReportKind(*this, ActivationTotals, nullptr, false);
}
void TForm2::RadioButton6Click()
{
    ChooseReportKind(*this, ControlTape, eklz.TabSheet12, false);
}

// A kind is chosen and the parameters of its page are valid (the activation totals have none).
bool TForm2::EklzReportInputsValid() const
{
    int kind = 0;
    if (!TryStrToInt(eklz.Label38->text(), kind) || kind < ByShifts || kind > ControlTape)
        return false;
    if (kind == ActivationTotals)
        return true;
    const QWidget *page = eklz.PageControl3->currentWidget();
    if (page == eklz.TabSheet10)
        return HoldsNonNegative(eklz.Edit52) && HoldsNonNegative(eklz.Edit53);
    if (page == eklz.TabSheet11)
        return HoldsNonNegative(eklz.Edit54) && HoldsNonNegative(eklz.Edit57) && eklz.Edit54->text().size() == 6 &&
               eklz.Edit57->text().size() == 6;
    if (page == eklz.TabSheet12)
        return HoldsNonNegative(eklz.Edit60);
    if (page == eklz.TabSheet13)
        return HoldsNonNegative(eklz.Edit61);
    return true;
}

void TForm2::CheckEklzReportInputs()
{
    UpdateActions();
}

QList<QPair<QString, QString>> TForm2::EklzReportParameters(int kind) const
{
    const auto range = [](const QLineEdit *from, const QLineEdit *to) {
        return from->text() + QStringLiteral(" – ") + to->text();
    };
    const QString partial = eklz.CheckBox4->isChecked() ? QStringLiteral(", краткий") : QString();
    switch (kind) {
    case ByShifts:
        return {{QStringLiteral("вид"), QStringLiteral("по номерам смен") + partial},
                {QStringLiteral("смены"), range(eklz.Edit52, eklz.Edit53)}};
    case ByDates:
        return {{QStringLiteral("вид"), QStringLiteral("по датам") + partial},
                {QStringLiteral("даты"), range(eklz.Edit54, eklz.Edit57)}};
    case ShiftTotals:
        return {{QStringLiteral("вид"), QStringLiteral("итоги смены")},
                {QStringLiteral("смена"), eklz.Edit60->text()}};
    case ActivationTotals:
        return {{QStringLiteral("вид"), QStringLiteral("итог активизации")}};
    case DocumentByKpk:
        return {{QStringLiteral("вид"), QStringLiteral("документ по номеру КПК")},
                {QStringLiteral("КПК"), eklz.Edit61->text()}};
    case ControlTape:
        return {{QStringLiteral("вид"), QStringLiteral("контрольная лента")},
                {QStringLiteral("смена"), eklz.Edit60->text()}};
    }
    return {};
}

void TForm2::Edit57KeyPress()
{
    BitBtn7Click();
}

void TForm2::BitBtn7Click()
{
    int kind = 0;
    if (!TryStrToInt(eklz.Label38->text(), kind) || kind < ByShifts || kind > ControlTape) {
        app_.dialogs.ShowMessage(QStringLiteral("Выберите вид отчета!"));
        return;
    }

    Connection conn(app_.link, {QStringLiteral("отчёт ЭКЛЗ"), EklzReportParameters(kind),
                                QStringLiteral("Отчёт принят ФР, идёт печать")});
    if (!PortOpened(conn))
        return;

    // A parameter that does not pack throws here: nothing is sent and the guard closes the port.
    const bool partial = eklz.CheckBox4->isChecked();
    RegisterClient client(app_.link);
    // The answer comes when the register has accepted the report; it prints on its own.
    const RegisterResult<Done> report = [&] {
        switch (kind) {
        case ByShifts: {
            const QByteArray first = PackDigits(eklz.Edit52->text(), 2, true);
            return client.eklzReportByShifts(partial, first, PackDigits(eklz.Edit53->text(), 2, true));
        }
        case ByDates: {
            const QByteArray first = PackDate(eklz.Edit54->text());
            return client.eklzReportByDates(partial, first, PackDate(eklz.Edit57->text()));
        }
        case ShiftTotals:
            return client.eklzShiftTotals(PackDigits(eklz.Edit60->text(), 2, true));
        case ActivationTotals:
            return client.eklzActivationTotals();
        case DocumentByKpk:
            return client.eklzDocumentByKpk(PackDigits(eklz.Edit61->text(), 4, false));
        default:
            return client.eklzControlTape(PackDigits(eklz.Edit60->text(), 2, true));
        }
    }();
    conn.close();

    if (report)
        return;
    const RegisterFailure &failure = report.failure();
    if (failure.kind == RegisterFailure::NoAnswer)
        app_.dialogs.ShowMessage(texts::NoAnswer);
    else if (failure.code == rc::BadParameters)
        app_.dialogs.ShowMessage(
            QStringLiteral("Ошибка при печати отчета из ЭКЛЗ! Возможно введены некорректные параметры!"));
    else
        app_.dialogs.ShowMessage(
            Explained(WithCode(QStringLiteral("ФР заблокирован! Код:"), failure.code), failure.code));
}

void TForm2::BitBtn1Click()
{
    Connection conn(app_.link,
                    {QStringLiteral("прекращение печати"), {}, QStringLiteral("Печать отчёта прекращена")});
    if (!PortOpened(conn))
        return;
    const RegisterResult<Done> stopped = RegisterClient(app_.link).stopPrinting();
    if (!stopped && stopped.failure().kind == RegisterFailure::NoAnswer)
        app_.dialogs.ShowMessage(texts::NoAnswer);
    else if (!stopped)
        app_.dialogs.ShowMessage(
            Explained(WithCode(QStringLiteral("Ошибка прекращения печати "), stopped.failure().code),
                      stopped.failure().code));
}
