#include "registration_page.h"
#include "link/cp1251.h"
#include "link/fiscal_memory_map.h"
#include "link/register_client.h"
#include "page_setup.h"
#include "irreversible_setting.h"
#include "passwords.h"
#include "state_read.h"
#include "toolkit/conversions.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"

#include <QStyle>

namespace
{
// The registration number and the INN fill their fields.
constexpr int NumberWidth = 12;
constexpr int InnWidth = 12;
// The fiscal memory holds this many registrations.
using fm::MaxRegistrations;

} // namespace

RegistrationPage::RegistrationPage(RegisterSession &session, AppContext &app, QWidget *tab)
    : ui(SetUpOn<Ui::RegistrationPage>(tab)), session_(session), app_(app), registrationNumberEdit(ui.Edit2),
      innEdit(ui.Edit3), newPasswordEdit(ui.Edit4), innWarningLabel(ui.InnWarning),
      registerButton(ui.BitBtn2), activateEklzButton(ui.BitBtn3)
{
    Dialogs &d = app_.dialogs;
    const QIcon ok = tab->style()->standardIcon(QStyle::SP_DialogOkButton);
    registerButton->setIcon(ok);
    activateEklzButton->setIcon(ok);

    // A letter in the number or the INN would use up one of the five registrations for good.
    AcceptDigitsOnly(registrationNumberEdit);
    AcceptDigitsOnly(innEdit);
    innWarningLabel->hide();
    OnChange(registrationNumberEdit, d, [this] { emit inputsChanged(); });
    // The register decides whether it takes the INN: a failing check digit is a warning, no block.
    OnChange(innEdit, d, [this] {
        innWarningLabel->setVisible(!innLooksValid());
        emit inputsChanged();
    });
    OnChange(newPasswordEdit, d, [this] { emit inputsChanged(); });
    OnEnterKey(newPasswordEdit, registerButton, d, [this] { onRegister(); });
    OnClick(registerButton, d, [this] { onRegister(); });
    OnClick(activateEklzButton, d, [this] { onActivateEklz(); });
    connect(&session_, &RegisterSession::changed, this, [this] { showRegistrationInForce(); });
}

// The inspector password is needed too (the window's rules): the operation sends it first, and an
// empty one is a wrong one that locks the register.
bool RegistrationPage::inputsValid() const
{
    return registrationNumberEdit->text().size() == NumberWidth && innEdit->text().size() == InnWidth &&
           !newPasswordEdit->text().isEmpty();
}

bool RegistrationPage::innLooksValid() const
{
    return innEdit->text().size() != InnWidth || InnCheckDigitsValid(innEdit->text());
}

void RegistrationPage::enableInputs(bool passwordGiven)
{
    for (QWidget *input : std::initializer_list<QWidget *>{ui.Label1, ui.Label2, ui.Label3,
                                                           registrationNumberEdit, innEdit, newPasswordEdit})
        input->setEnabled(passwordGiven);
}

void RegistrationPage::enableActions(bool registration, bool activation)
{
    registerButton->setEnabled(registration);
    activateEklzButton->setEnabled(activation);
}

void RegistrationPage::showRegistrationInForce()
{
    const RegisterSnapshot &snapshot = session_.snapshot();
    const auto &r = snapshot.registrations;
    QString text;
    if (!r)
        text = QStringLiteral("Не прочитана: прочитайте состояние ФР на странице «Состояние ФР».");
    else if (r->count == 0)
        text = QStringLiteral("Нет: ФР не фискализирован.");
    else
        text =
            QStringLiteral("Регистрационный номер: %1\nИНН: %2\nДата регистрации: %3\nРегистрация %4 из %5")
                .arg(GroupedDigits(r->number), GroupedDigits(r->inn), r->date)
                .arg(r->count)
                .arg(MaxRegistrations);
    ui.RegistrationInForceText->setText(text);
}

void RegistrationPage::onRegister()
{
    onRegistration(false);
}

void RegistrationPage::onActivateEklz()
{
    onRegistration(true);
}

// An activation alone keeps the register's registration: its entry names the one in force, as
// read, never the numbers the frame carries in the registration fields.
QList<QPair<QString, QString>> RegistrationPage::RegistrationInForce(const RegisterSnapshot &snapshot)
{
    const auto &r = snapshot.registrations;
    if (!r || r->count == 0)
        return {{QStringLiteral("действующая регистрация"), QStringLiteral("не прочитана")}};
    return {{QStringLiteral("действующая регистрация"), r->number},
            {QStringLiteral("ИНН действующей регистрации"), r->inn},
            {QStringLiteral("регистрация"), QStringLiteral("%1 из %2").arg(r->count).arg(MaxRegistrations)}};
}

bool RegistrationPage::confirmRegistration(bool activationOnly)
{
    const RegisterSnapshot &snapshot = session_.snapshot();
    // Grouped and in a monospace font, so that a digit too many or too few, or a letter that
    // looks like one, shows when read back.
    const auto grouped = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("(пусто)") : GroupedDigits(text);
    };
    ValuesQuestion question;
    if (activationOnly) {
        // The register keeps its registration: the fields' numbers are not what it takes.
        const auto &r = snapshot.registrations;
        const bool known = r && r->count != 0;
        question.values = {{QStringLiteral("Заводской номер ФР"), snapshot.factoryNumberOrUnknown()},
                           {QStringLiteral("Действующая регистрация"),
                            known ? grouped(r->number) : QStringLiteral("не прочитана")},
                           {QStringLiteral("ИНН"), known ? grouped(r->inn) : QStringLiteral("не прочитан")}};
        question.question = QStringLiteral("Активизировать новую ЭКЛЗ без перерегистрации ФР?");
        question.closing = QStringLiteral("Активизацию ЭКЛЗ отменить нельзя.");
    } else {
        question.values = {{QStringLiteral("Заводской номер ФР"), snapshot.factoryNumberOrUnknown()},
                           {QStringLiteral("Регистрационный номер"), grouped(registrationNumberEdit->text())},
                           {QStringLiteral("ИНН"), grouped(innEdit->text())}};
        if (!innLooksValid())
            question.warning = InnCheckDigitsWarning;
        // What the register is, as far as its state was read.
        const QString action = !snapshot.fiscal ? QStringLiteral("Фискализировать (перерегистрировать)")
                               : *snapshot.fiscal ? QStringLiteral("Перерегистрировать")
                                                  : QStringLiteral("Фискализировать");
        QString capacity = QStringLiteral("Фискальная память вмещает %1 регистраций.").arg(MaxRegistrations);
        if (const auto &r = snapshot.registrations; r && r->count >= 0 && r->count < MaxRegistrations)
            capacity = QStringLiteral("Это будет регистрация %1 из %2 возможных в фискальной памяти.")
                           .arg(r->count + 1)
                           .arg(MaxRegistrations);
        question.question = action + QStringLiteral(" ФР с одновременной активизацией ЭКЛЗ?");
        question.closing = capacity + QStringLiteral(" Отменить её нельзя.");
    }
    return app_.dialogs.ConfirmValues(question);
}

bool RegistrationPage::confirmedByReadBack(
    bool activation, const std::optional<RegisterSnapshot::Registrations> &registrationsBefore,
    const std::optional<RegisterSnapshot::Activations> &activationsBefore)
{
    ReadRegisterState(app_, session_);
    const RegisterSnapshot &snapshot = session_.snapshot();
    const auto &r = snapshot.registrations;
    const auto &a = snapshot.activations;
    const bool done =
        r && a &&
        (activation ? activationsBefore && a->count == activationsBefore->count + 1
                    : registrationsBefore && r->count == registrationsBefore->count + 1 &&
                          r->number == registrationNumberEdit->text() && r->inn == innEdit->text());
    if (done)
        return true;
    const QString found =
        !r || !a ? QStringLiteral("состояние ФР не прочитано")
        : activation
            ? QStringLiteral("активизаций ЭКЛЗ: %1").arg(a->count)
            : QStringLiteral("регистраций: %1, последняя: %2, ИНН %3").arg(r->count).arg(r->number, r->inn);
    ReportUnconfirmed(app_,
                      activation ? QStringLiteral("Активизация ЭКЛЗ не подтверждена")
                                 : QStringLiteral("Фискализация (перерегистрация) не подтверждена"),
                      found);
    return false;
}

// Fiscalization or re-registration with EKLZ activation, or (activation) EKLZ activation
// alone. Once the registration request has gone out, whatever the answer, the inspector signs in
// again; the new password becomes the current one only when the register accepted it.
void RegistrationPage::onRegistration(bool activation)
{
    const RegisterSnapshot &snapshot = session_.snapshot();
    // Every text is encoded before the port opens: a character the register cannot take sends nothing.
    cp1251::encode(session_.inspectorPassword());
    const QByteArray number = cp1251::encode(registrationNumberEdit->text());
    const QByteArray inn = cp1251::encode(innEdit->text());
    const QByteArray newPassword = cp1251::encode(newPasswordEdit->text());
    // The registration this one will be, where the state read told how many there were.
    const int ordinal = snapshot.registrations ? snapshot.registrations->count + 1 : 0;
    const std::optional<RegisterSnapshot::Registrations> registrationsBefore = snapshot.registrations;
    const std::optional<RegisterSnapshot::Activations> activationsBefore = snapshot.activations;

    IrreversibleSetting registration;
    registration.info = {
        activation ? OperationKind::Activation : OperationKind::Registration,
        activation ? QStringLiteral("активизация ЭКЛЗ") : QStringLiteral("фискализация/перерегистрация"),
        activation ? RegistrationInForce(snapshot)
                   : QList<QPair<QString, QString>>{{QStringLiteral("регистрационный номер"),
                                                     registrationNumberEdit->text()},
                                                    {QStringLiteral("ИНН"), innEdit->text()}},
        activation ? QStringLiteral("ЭКЛЗ активизирована; войдите снова")
                   : QStringLiteral("ФР зарегистрирован; войдите снова, пароль фининспектора теперь новый")};
    // A registration takes one of the fiscal memory's few slots, an activation retires the EKLZ:
    // neither can be undone, so neither goes out on one key press.
    registration.confirm = [&] { return confirmRegistration(activation); };
    registration.unlock = [this](OperationRun &run) {
        return InspectorPasswordAccepted(run, session_, RegisterClient::Unlocks::Registration);
    };
    registration.request = [&](RegisterClient &client) {
        return client.registerFiscal(number, inn, newPassword, activation);
    };
    registration.failed = [](OperationRun &run, const RegisterFailure &failure) {
        run.fail(failure, {QStringLiteral("Ошибка перерегистрации ")});
    };
    registration.readBack = [&](OperationRun &run) {
        run.closePort();
        return confirmedByReadBack(activation, registrationsBefore, activationsBefore);
    };
    const SettingEnd end = RunIrreversibleSetting(app_, session_, std::move(registration));
    // Until the registration request goes out, the inspector stays in the window.
    if (!end.sent)
        return;
    const bool accepted = end.done;

    // A password the register refused or never confirmed is not adopted: the next operation
    // would send it, be refused with 145 and lock the register.
    if (accepted)
        session_.setInspectorPassword(newPasswordEdit->text());
    emit handOverToLogin(!accepted ? QString()
                         : activation ? QStringLiteral("Новая ЭКЛЗ активизирована. Войдите снова.")
                         : ordinal > 0
                             ? QStringLiteral("ФР перерегистрирован (регистрация %1 из %2). Войдите снова.")
                                   .arg(ordinal)
                                   .arg(MaxRegistrations)
                             : QStringLiteral("ФР перерегистрирован. Войдите снова."));
}

void RegistrationPage::clearInputs()
{
    for (QLineEdit *edit : {registrationNumberEdit, innEdit, newPasswordEdit})
        edit->clear();
}
