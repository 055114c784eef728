#include "tform2.h"
#include "toolkit/handlers.h"

#include <QCloseEvent>
#include <QShowEvent>

TForm2::TForm2(AppContext &app, QWidget *parent) : QWidget(parent), app_(app)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    ui.setupUi(this);
    state.setupUi(ui.TabSheet9);
    reg.setupUi(ui.TabSheet1);
    fiscal.setupUi(ui.TabSheet2);
    eklz.setupUi(ui.TabSheet3);
    clock.setupUi(ui.TabSheet4);

    connectFrame();
    connectDeviceStatePage();
    connectRegistrationPage();
    connectFiscalReportPage();
    connectDateTimePage();
    connectEklzReportPage();
    connectArchiveClosing();
    connectWinterTime();
}

void TForm2::SelectPageFromProgram(QWidget *page)
{
    selectingFromProgram_ = true;
    ui.PageControl1->setCurrentWidget(page);
    selectingFromProgram_ = false;
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        RunHandler(app_.dialogs, [this] { FormShow(); });
}

void TForm2::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    event->accept();
    FormClose();
}

void TForm2::connectFrame()
{
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!selectingFromProgram_)
            RunHandler(app_.dialogs, [this] { PageControl1Change(); });
    });
    OnChange(ui.Edit12, app_.dialogs, [this] { Edit12Change(); });
    OnClick(ui.BitBtn4, app_.dialogs, [this] { BitBtn4Click(); });
    OnClick(ui.BitBtn8, app_.dialogs, [this] { BitBtn8Click(); });
    OnClick(ui.BitBtn12, app_.dialogs, [this] { BitBtn12Click(); });
}

void TForm2::SetOperationsEnabled(bool) {}
std::optional<ResultCode> TForm2::SubmitInspectorPassword(std::uint8_t) { return std::nullopt; }
void TForm2::FormShow() {}
void TForm2::FormHide() {}
void TForm2::FormClose() {}
void TForm2::PageControl1Change() {}
void TForm2::Edit12Change() {}
void TForm2::BitBtn4Click() {}
void TForm2::BitBtn8Click() {}
void TForm2::BitBtn12Click() {}
void TForm2::TabSheet9Show() {}
