/*
 * Prints EKLZ reports on the register and keeps the state of the page they are asked from. A kind
 * button goes through chooseKind, which stores the kind in chosenKind_; from then on this stored
 * value, not the buttons, decides what is validated, journalled and sent. onPrintReport settles
 * the kind and any reversed range with the user before it starts an operation, and the typed text
 * is turned into numbers inside that operation. Changes to the inputs are announced with
 * inputsChanged, so whoever calls enableActions can ask reportInputsValid again. clearInputs
 * brings the page back to having no kind.
 */
#include "eklz_report_page.h"
#include "link/register_client.h"
#include "digits_value.h"
#include "page_setup.h"
#include "toolkit/conversions.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <algorithm>

namespace
{
// These widths go to DigitsValue, which pads on the left and keeps the last characters: shift "7"
// is read as 0007, while "12345" would be read as 2345.
constexpr int ShiftDigits = 4;
constexpr int KpkDigits = 8;

// Zero passes. Anything below it fails, including the -1 that IntOrMinusOne may answer with.
bool HoldsNonNegative(const QLineEdit *edit)
{
    return IntOrMinusOne(edit->text()) >= 0;
}

} // namespace

// The control pointers are copied out of ui, so ui must stay declared before them in the class:
// members are initialised in the order of declaration, not in the order of this list.
EklzReportPage::EklzReportPage(RegisterSession &session, AppContext &app, QWidget *tab)
    : ui(SetUpOn<Ui::EklzReportPage>(tab)), session_(session), app_(app), partialReportBox(ui.CheckBox4),
      printReportButton(ui.BitBtn7), stopPrintingButton(ui.BitBtn1), adminPasswordEdit(ui.Edit23),
      closeArchiveButton(ui.BitBtn10)
{
    Dialogs &d = app_.dialogs;
    // The last argument is true for the two kinds whose register call takes the partial flag.
    // Shift totals and the control tape share TabSheet12, and with it the shift number in Edit60.
    OnChecked(ui.RadioButton3, d, [this] { chooseKind(ByShifts, ui.TabSheet10, true); });
    OnChecked(ui.RadioButton4, d, [this] { chooseKind(ByDates, ui.TabSheet11, true); });
    OnChecked(ui.RadioButton7, d, [this] { chooseKind(ShiftTotals, ui.TabSheet12, false); });
    OnChecked(ui.RadioButton5, d, [this] { chooseKind(DocumentByKpk, ui.TabSheet13, false); });
    OnChecked(ui.RadioButton8, d, [this] { chooseKind(ActivationTotals, nullptr, false); });
    OnChecked(ui.RadioButton6, d, [this] { chooseKind(ControlTape, ui.TabSheet12, false); });
    // Both labels are made before the change handlers are connected, because those handlers write
    // into them, and before keepLayoutAcrossKinds, which appends its stretching row after the rows
    // the grid already has.
    shiftRangeWarning = AddFieldWarning(ui.TabSheet10->layout(), QStringLiteral("ShiftRangeWarning"));
    dateRangeWarning = AddFieldWarning(ui.TabSheet11->layout(), QStringLiteral("DateRangeWarning"));
    keepLayoutAcrossKinds();
    for (QLineEdit *edit : {ui.Edit52, ui.Edit53, ui.Edit54, ui.Edit57, ui.Edit60, ui.Edit61}) {
        OnChange(edit, d, [this] {
            showRangeWarnings();
            emit inputsChanged();
        });
        OnEnterKey(edit, printReportButton, d, [this] { onPrintReport(); });
    }
    OnClick(printReportButton, d, [this] { onPrintReport(); });
    OnClick(stopPrintingButton, d, [this] { onStopPrinting(); });
    printReportButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));

    OnChange(adminPasswordEdit, d, [this] { emit inputsChanged(); });
    OnEnterKey(adminPasswordEdit, closeArchiveButton, d, [this] { onCloseArchive(); });
    OnClick(closeArchiveButton, d, [this] { onCloseArchive(); });
    closeArchiveButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));
}

void EklzReportPage::keepLayoutAcrossKinds()
{
    // Hidden controls keep their room, and each parameter page starts at its top, so the
    // parameters of every kind stand where those of the others stood.
    for (QWidget *widget :
         std::initializer_list<QWidget *>{ui.Panel3, ui.Panel3Caption, ui.PageControl3, partialReportBox})
        KeepRoomWhenHidden(widget);
    // The spacer has no size of its own but expands downwards, so it takes the spare height and
    // pushes the fields up. The grid owns it once added. A page with another sort of layout is
    // passed over.
    for (QWidget *page : {ui.TabSheet10, ui.TabSheet11, ui.TabSheet12, ui.TabSheet13})
        if (auto *grid = qobject_cast<QGridLayout *>(page->layout()))
            grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0);
}

// Answers for the kind passed in, not for the chosen one, so showRangeWarnings can ask about both
// ranges at any time. The kinds without a range give nullopt, the same answer as for a range with
// nothing to report.
std::optional<QString> EklzReportPage::reversedRange(ReportKind kind) const
{
    if (kind == ByShifts)
        return ReversedNumbers(ui.Edit52->text(), ui.Edit53->text());
    if (kind == ByDates)
        return ReversedDdmmyy(ui.Edit54->text(), ui.Edit57->text());
    return std::nullopt;
}

// Both labels are refreshed whichever kind is chosen, so the warning on a page not in view is
// already right when chooseKind brings that page up.
void EklzReportPage::showRangeWarnings()
{
    ShowFieldWarning(shiftRangeWarning, reversedRange(ByShifts));
    ShowFieldWarning(dateRangeWarning, reversedRange(ByDates));
}

void EklzReportPage::enableActions(bool printReport, bool closeArchive)
{
    printReportButton->setEnabled(printReport);
    closeArchiveButton->setEnabled(closeArchive);
}

// Builds the ДДММГГ text that TypedDate reads back: 5, 3 and 24 become 050324. The year has to
// come as two digits, or the text would miss the six characters reportInputsValid asks for.
void EklzReportPage::showClockDate(int day, int month, int year)
{
    ShowWhole(ui.Edit57, TwoDigits(day) + TwoDigits(month) + TwoDigits(year));
}

// Shows the kind's parameter page (none for the activation totals, where Panel3 shows «Нет
// параметров»), takes the kind, and offers the partial report where the kind has one.
void EklzReportPage::chooseKind(ReportKind kind, QWidget *parameterPage, bool offersPartial)
{
    if (parameterPage) {
        ui.PageControl3->setCurrentWidget(parameterPage);
        ui.PageControl3->show();
    } else {
        ui.PageControl3->hide();
    }
    ui.Panel3Caption->setVisible(!parameterPage);
    ui.Panel3->show();
    // Stored before inputsChanged goes out: a listener that calls reportInputsValid or
    // chosenKindCode in answer must already see the new kind.
    chosenKind_ = kind;
    // Hiding the box leaves its tick as it was, so the choice survives a visit to another kind.
    // The kinds without a partial form ignore the tick.
    partialReportBox->setVisible(offersPartial);
    emit inputsChanged();
}

// A kind is chosen and its parameters are valid (the activation totals have none).
bool EklzReportPage::reportInputsValid() const
{
    const std::optional<ReportKind> chosen = kind();
    if (!chosen)
        return false;
    switch (*chosen) {
    case ByShifts:
        return HoldsNonNegative(ui.Edit52) && HoldsNonNegative(ui.Edit53);
    case ByDates:
        // The length is tested as well as the value, since 50324 is a good number but one digit
        // short of a date; 050324 passes. A range that runs backwards is still valid here, because
        // onPrintReport asks about it.
        return HoldsNonNegative(ui.Edit54) && HoldsNonNegative(ui.Edit57) && ui.Edit54->text().size() == 6 &&
               ui.Edit57->text().size() == 6;
    case ShiftTotals:
    case ControlTape:
        return HoldsNonNegative(ui.Edit60);
    case DocumentByKpk:
        return HoldsNonNegative(ui.Edit61);
    case ActivationTotals:
        return true;
    }
    // Each kind returns inside the switch, so this is reached only by a value outside the enum.
    return false;
}

// The values are the text as typed, not the converted numbers, because this runs before the
// operation converts anything.
QList<QPair<QString, QString>> EklzReportPage::reportParameters(ReportKind kind) const
{
    const auto range = [](const QLineEdit *from, const QLineEdit *to) {
        return from->text() + QStringLiteral(" – ") + to->text();
    };
    // Joined to the two range kinds below and to no other, so a tick left in the hidden box does
    // not mark a shift total as partial.
    const QString partial = partialReportBox->isChecked() ? QStringLiteral(", краткий") : QString();
    switch (kind) {
    case ByShifts:
        return {{QStringLiteral("вид"), QStringLiteral("по номерам смен") + partial},
                {QStringLiteral("смены"), range(ui.Edit52, ui.Edit53)}};
    case ByDates:
        return {{QStringLiteral("вид"), QStringLiteral("по датам") + partial},
                {QStringLiteral("даты"), range(ui.Edit54, ui.Edit57)}};
    case ShiftTotals:
        return {{QStringLiteral("вид"), QStringLiteral("итоги смены")},
                {QStringLiteral("смена"), ui.Edit60->text()}};
    case ActivationTotals:
        return {{QStringLiteral("вид"), QStringLiteral("итог активизации")}};
    case DocumentByKpk:
        return {{QStringLiteral("вид"), QStringLiteral("документ по номеру КПК")},
                {QStringLiteral("КПК"), ui.Edit61->text()}};
    case ControlTape:
        return {{QStringLiteral("вид"), QStringLiteral("контрольная лента")},
                {QStringLiteral("смена"), ui.Edit60->text()}};
    }
    return {};
}

void EklzReportPage::onPrintReport()
{
    // Read once: the range question, the journal parameters and the call sent all work from this
    // copy.
    const std::optional<ReportKind> chosen = kind();
    if (!chosen) {
        app_.dialogs.ShowMessage(QStringLiteral("Выберите вид отчета!"));
        return;
    }
    // A start after the end is refused with a code that names no value: said here first, and
    // sent only when the inspector still wants it.
    if (const std::optional<QString> reversed = reversedRange(*chosen);
        reversed && !app_.dialogs.ConfirmOkCancel(ReversedValueQuestion(*reversed)))
        return;
    const OperationInfo report{OperationKind::EklzReport, QStringLiteral("отчёт ЭКЛЗ"), reportParameters(*chosen),
                               QStringLiteral("Отчёт принят ФР, идёт печать")};
    OperationRun::Run(app_, report, [this, chosen](OperationRun &run) {
        // A parameter that is not digits throws here: nothing is sent and the port is closed.
        const bool partial = partialReportBox->isChecked();
        RegisterClient client = run.client();
        // The answer comes when the register has accepted the report; it prints on its own.
        const RegisterResult<Done> printed = [&] {
            switch (*chosen) {
            case ByShifts: {
                // The start is converted in a statement of its own because C++ leaves the order of
                // evaluating arguments open. If both texts are bad, the error thrown is the one
                // for the start.
                const int first = DigitsValue(ui.Edit52->text(), ShiftDigits);
                return client.eklzReportByShifts(partial, first, DigitsValue(ui.Edit53->text(), ShiftDigits));
            }
            case ByDates: {
                // The start date is converted first for the same reason as the first shift above.
                const RegisterDate first = TypedDate(ui.Edit54->text());
                return client.eklzReportByDates(partial, first, TypedDate(ui.Edit57->text()));
            }
            case ShiftTotals:
                return client.eklzShiftTotals(DigitsValue(ui.Edit60->text(), ShiftDigits));
            case ActivationTotals:
                return client.eklzActivationTotals();
            case DocumentByKpk:
                return client.eklzDocumentByKpk(DigitsValue(ui.Edit61->text(), KpkDigits));
            // Leaves the switch for the return below it, so the lambda ends in a return on every
            // path.
            case ControlTape:
                break;
            }
            return client.eklzControlTape(DigitsValue(ui.Edit60->text(), ShiftDigits));
        }();
        if (printed)
            return;
        const RegisterFailure &failure = printed.failure();
        // The code is compared only after refused() confirms that the register itself turned the
        // report down. Bad parameters get a plain message; other failures go to run.fail with the
        // failure itself.
        if (failure.refused() && failure.code == rc::BadParameters)
            run.tell(
                QStringLiteral("Ошибка при печати отчета из ЭКЛЗ! Возможно введены некорректные параметры!"));
        else
            run.fail(failure, {QStringLiteral("ФР заблокирован! Код:")});
    });
}

void EklzReportPage::onStopPrinting()
{
    // No parameters are given because stopping depends on neither the kind nor the fields, and so
    // nothing is validated first.
    const OperationInfo stop{
        OperationKind::StopPrinting, QStringLiteral("прекращение печати"), {}, QStringLiteral("Печать отчёта прекращена")};
    OperationRun::Run(app_, stop, [](OperationRun &run) {
        const RegisterResult<Done> stopped = run.client().stopPrinting();
        if (!stopped)
            run.fail(stopped.failure(), {QStringLiteral("Ошибка прекращения печати ")});
    });
}

void EklzReportPage::clearInputs()
{
    // Clearing a filled field can run its change handler while the old kind is still stored. The
    // inputsChanged at the end of this method is the one that reports the settled state.
    for (QLineEdit *edit :
         {ui.Edit52, ui.Edit53, ui.Edit54, ui.Edit57, ui.Edit60, ui.Edit61, adminPasswordEdit})
        edit->clear();
    // The report kind chosen for the register before is chosen anew for this one.
    for (QRadioButton *button : {ui.RadioButton3, ui.RadioButton4, ui.RadioButton7, ui.RadioButton5,
                                 ui.RadioButton8, ui.RadioButton6}) {
        // Qt will not uncheck the checked button of an exclusive group, so exclusivity is lifted
        // for the moment and then put back.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // The stored kind is separate from the buttons. Left set, it would let reportInputsValid and
    // onPrintReport go on with the previous kind while no button is checked.
    chosenKind_.reset();
    partialReportBox->setChecked(false);
    partialReportBox->hide();
    ui.Panel3->hide();
    emit inputsChanged();
}
