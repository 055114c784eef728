#pragma once
#include "link/operation.h"
#include "page_signals.h"
#include "register_session.h"
#include "toolkit/app_context.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "ui_fiscal_report_page.h"

// The «Фискальный отчет» page: a fiscal-memory report, full or short, over a range of dates or
// of day-closing numbers. It needs the inspector password.
class FiscalReportPage : public PageSignals
{
  public:
    FiscalReportPage(RegisterSession &session, AppContext &app, QWidget *tab);

    // Ranges only (the calendar is checked when the report is asked for).
    bool inputsValid() const;
    // The inspector password given or not: the page's inputs follow it.
    void enableInputs(bool passwordGiven);
    // Enables what the window's rules allow.
    void enableActions(bool printReport) { printReportButton->setEnabled(printReport); }
    // The report's end date as the register's clock gives it.
    void showClockDate(int day, int month, int year);
    // The short-form box toggled (also the EKLZ page's partial-report box: it reads this page's
    // controls only).
    void onShortFormToggled();

    void onPrintReport();

    // Another register answers: what was typed for the one before goes.
    void clearInputs();

    // The kind the report will be sent as: bit 0 by numbers, bit 1 short.
    int reportKind() const { return kind_; }

  private:
    // The page's controls by their design names (the window's control() finds them so).
    Ui::FiscalReportPage ui;
    void onByDate();
    void onByNumber();
    // The report's kind and range, in words, for the journal.
    QList<QPair<QString, QString>> reportParameters(int kind) const;
    // Refuses a report date that is not a calendar date, naming the field.
    bool datesValid();
    // The range of the kind `kind` when its start lies after its end, in words.
    std::optional<QString> reversedRange(int kind) const;
    // The warning under the chosen kind's range.
    void showRangeWarning();

    RegisterSession &session_;
    AppContext &app_;
    QRadioButton *const byDateButton;
    QRadioButton *const byNumberButton;
    QCheckBox *const shortFormBox;
    QLineEdit *const startDayEdit, *const startMonthEdit, *const startYearEdit;
    QLineEdit *const endDayEdit, *const endMonthEdit, *const endYearEdit;
    QLineEdit *const firstClosingEdit, *const lastClosingEdit;
    QPushButton *const printReportButton;
    QLabel *dateRangeWarning = nullptr;
    QLabel *numberRangeWarning = nullptr;
    // The kind sent: bit 0 by numbers, bit 1 short; full by number until a control sets it (the
    // design's hidden RadioGroup1 keeps its design state, unused).
    int kind_ = 1;
};
