#pragma once
#include "link/operation.h"
#include "page_signals.h"
#include "register_session.h"
#include "toolkit/app_context.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "ui_eklz_report_page.h"

// The «Отчеты из ЭКЛЗ» page: an EKLZ report of the kind chosen, stopping a report while it
// prints, and closing the EKLZ archive.
class EklzReportPage : public PageSignals
{
  public:
    EklzReportPage(RegisterSession &session, AppContext &app, QWidget *tab);

    bool reportInputsValid() const;
    // The code of the report kind chosen (1 to 6, as the register takes it); none until one is.
    std::optional<int> chosenKindCode() const { return chosenKind_; }
    bool archivePasswordGiven() const { return !adminPasswordEdit->text().isEmpty(); }
    // Enables what the window's rules allow.
    void enableActions(bool printReport, bool closeArchive);
    // The report's end date as the register's clock gives it.
    void showClockDate(int day, int month, int year);

    void onPrintReport();
    void onStopPrinting();
    void onCloseArchive();

    // Another register answers: what was typed for the one before goes.
    void clearInputs();

  private:
    // The page's controls by their design names (the window's control() finds them so).
    Ui::EklzReportPage ui;
    enum ReportKind { ByShifts = 1, ByDates, ShiftTotals, ActivationTotals, DocumentByKpk, ControlTape };
    void chooseKind(ReportKind kind, QWidget *parameterPage, bool offersPartial);
    // The kind chosen; none until one is.
    std::optional<ReportKind> kind() const { return chosenKind_; }
    // The report's kind and range, in words, for the journal.
    QList<QPair<QString, QString>> reportParameters(ReportKind kind) const;
    // The range of a report by shifts or by dates when its start lies after its end, in words.
    std::optional<QString> reversedRange(ReportKind kind) const;
    void showRangeWarnings();
    // Every kind's controls keep their place: choosing another kind moves nothing on the page.
    void keepLayoutAcrossKinds();

    RegisterSession &session_;
    AppContext &app_;
    // The kind chosen, kept here (the design's hidden Label38 keeps its caption, unused).
    std::optional<ReportKind> chosenKind_;
    QCheckBox *const partialReportBox;
    QPushButton *const printReportButton;
    QPushButton *const stopPrintingButton;
    QLineEdit *const adminPasswordEdit;
    QPushButton *const closeArchiveButton;
    QLabel *shiftRangeWarning = nullptr;
    QLabel *dateRangeWarning = nullptr;
};
