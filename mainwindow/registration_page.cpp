#include "link/cp1251.h"
#include "link/register_client.h"
#include "tform2.h"
#include "toolkit/conversions.h"
#include "toolkit/operation_run.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"

#include <QStyle>

namespace
{
// The registration number and the INN fill their fields.
constexpr int NumberWidth = 12;
constexpr int InnWidth = 12;
// Passwords sent with the registration are filled with spaces to their width.
constexpr std::uint8_t RegistrationPasswordFill = 0x20;
// The fiscal memory holds this many registrations.
constexpr int MaxRegistrations = 5;
} // namespace

void TForm2::connectRegistrationPage()
{
    Dialogs &d = app_.dialogs;
    const QIcon ok = style()->standardIcon(QStyle::SP_DialogOkButton);
    reg.BitBtn2->setIcon(ok);
    reg.BitBtn3->setIcon(ok);

    // A letter in the number or the INN would use up one of the five registrations for good.
    AcceptDigitsOnly(reg.Edit2);
    AcceptDigitsOnly(reg.Edit3);
    reg.InnWarning->hide();
    OnChange(reg.Edit2, d, [this] { Edit2Change(); });
    OnChange(reg.Edit3, d, [this] { Edit3Change(); });
    OnChange(reg.Edit4, d, [this] { Edit4Change(); });
    OnEnterKey(reg.Edit4, reg.BitBtn2, d, [this] { Edit4KeyPress(); });
    OnClick(reg.BitBtn2, d, [this] { BitBtn2Click(); });
    OnClick(reg.BitBtn3, d, [this] { BitBtn3Click(); });
    OnClick(reg.Button2, d, [this] { Button2Click(); });
    OnClick(reg.CheckBox1, d, [this] { CheckBox1Click(); });
}

// Lengths only: the register judges the characters. The inspector password is needed too: the
// operation sends it first, and an empty one is a wrong one that locks the register.
bool TForm2::RegistrationInputsValid() const
{
    return reg.Edit2->text().size() == NumberWidth && reg.Edit3->text().size() == InnWidth &&
           !reg.Edit4->text().isEmpty();
}

void TForm2::CheckRegistrationInputs()
{
    UpdateActions();
}

void TForm2::Edit2Change()
{
    CheckRegistrationInputs();
}

// The register decides whether it takes the INN: a failing check digit is a warning, no block.
void TForm2::Edit3Change()
{
    reg.InnWarning->setVisible(!InnLooksValid());
    CheckRegistrationInputs();
}

bool TForm2::InnLooksValid() const
{
    return reg.Edit3->text().size() != InnWidth || InnCheckDigitsValid(reg.Edit3->text());
}

void TForm2::Edit4Change()
{
    CheckRegistrationInputs();
}

void TForm2::Edit4KeyPress()
{
    BitBtn2Click();
}

void TForm2::BitBtn2Click()
{
    reg.CheckBox1->setChecked(false);
    Button2Click();
}

void TForm2::BitBtn3Click()
{
    reg.CheckBox1->setChecked(true);
    Button2Click();
}

void TForm2::CheckBox1Click()
{
}

bool TForm2::InspectorPasswordAccepted(OperationRun &run, std::uint8_t fill)
{
    const RegisterResult<Done> result =
        run.client().submitInspectorPassword(cp1251::encode(ui.Edit12->text()), fill);
    if (result) {
        if (blocked_)
            SetOperationsEnabled(true); // the register took the password: it is no longer locked
        return true;
    }
    const RegisterFailure &failure = result.failure();
    if (failure.refused() && failure.code == rc::WrongInspectorPassword)
        SetOperationsEnabled(false);
    // A refused password is said, 145 too: the register has just locked itself.
    run.fail(failure, {texts::InspectorPasswordError});
    return false;
}

bool TForm2::ConfirmRegistration()
{
    // Grouped and in a monospace font, so that a digit too many or too few, or a letter that
    // looks like one, shows when read back.
    const auto shown = [](const QLineEdit *edit) {
        return edit->text().isEmpty() ? QStringLiteral("(пусто)") : GroupedDigits(edit->text());
    };
    ValuesQuestion question;
    question.values = {{QStringLiteral("Заводской номер ФР"), snapshot_.factoryNumberOrUnknown()},
                       {QStringLiteral("Регистрационный номер"), shown(reg.Edit2)},
                       {QStringLiteral("ИНН"), shown(reg.Edit3)}};
    if (!InnLooksValid())
        question.warning = InnCheckDigitsWarning;
    if (reg.CheckBox1->isChecked()) {
        question.question = QStringLiteral("Активизировать новую ЭКЛЗ без перерегистрации ФР?");
        question.closing = QStringLiteral("Активизацию ЭКЛЗ отменить нельзя.");
    } else {
        // What the register is, as far as its state was read.
        const QString action = !snapshot_.fiscal ? QStringLiteral("Фискализировать (перерегистрировать)")
                               : *snapshot_.fiscal ? QStringLiteral("Перерегистрировать")
                                                   : QStringLiteral("Фискализировать");
        QString capacity = QStringLiteral("Фискальная память вмещает %1 регистраций.").arg(MaxRegistrations);
        if (const auto &r = snapshot_.registrations; r && r->count >= 0 && r->count < MaxRegistrations)
            capacity = QStringLiteral("Это будет регистрация %1 из %2 возможных в фискальной памяти.")
                           .arg(r->count + 1)
                           .arg(MaxRegistrations);
        question.question = action + QStringLiteral(" ФР с одновременной активизацией ЭКЛЗ?");
        question.closing = capacity + QStringLiteral(" Отменить её нельзя.");
    }
    return app_.dialogs.ConfirmValues(question);
}

// Fiscalization or re-registration with EKLZ activation, or (CheckBox1 checked) EKLZ activation
// alone. Once the registration request has gone out, whatever the answer, the inspector signs in
// again; the new password becomes the current one only when the register accepted it.
void TForm2::Button2Click()
{
    // Every text is encoded before the port opens: a character the register cannot take sends nothing.
    cp1251::encode(ui.Edit12->text());
    const QByteArray number = cp1251::encode(reg.Edit2->text());
    const QByteArray inn = cp1251::encode(reg.Edit3->text());
    const QByteArray newPassword = cp1251::encode(reg.Edit4->text());
    bool accepted = false;
    const bool activation = reg.CheckBox1->isChecked();
    // The registration this one will be, where the state read told how many there were.
    const int ordinal = snapshot_.registrations ? snapshot_.registrations->count + 1 : 0;
    {
        OperationScope operation(
            app_.link,
            {activation ? QStringLiteral("активизация ЭКЛЗ") : QStringLiteral("фискализация/перерегистрация"),
             {{QStringLiteral("регистрационный номер"), reg.Edit2->text()},
              {QStringLiteral("ИНН"), reg.Edit3->text()}},
             activation
                 ? QStringLiteral("ЭКЛЗ активизирована; войдите снова")
                 : QStringLiteral("ФР зарегистрирован; войдите снова, пароль фининспектора теперь новый")});
        // A registration takes one of the fiscal memory's few slots, an activation retires the
        // EKLZ: neither can be undone, so neither goes out on one key press.
        if (!ConfirmRegistration()) {
            app_.link.markCancelled();
            return;
        }
        const std::optional<RegisterSnapshot::Registrations> registrationsBefore = snapshot_.registrations;
        const std::optional<RegisterSnapshot::Activations> activationsBefore = snapshot_.activations;
        bool unsure = false, sent = false;
        OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) {
            unsure = run.lineWasUnsure();
            if (!InspectorPasswordAccepted(run, RegistrationPasswordFill))
                return;
            run.link().announceSending();
            sent = true;
            const RegisterResult<Done> registered =
                run.client().registerFiscal(number, inn, newPassword, activation);
            accepted = registered.ok();
            if (!registered)
                run.fail(registered.failure(), {QStringLiteral("Ошибка перерегистрации ")});
        });
        // Until the registration request goes out, the inspector stays in the window.
        if (!sent)
            return;
        if (accepted && unsure) {
            // On an unsure line this 0 may be the late answer to an earlier request: the record
            // read back decides.
            ReadDeviceState();
            const auto &r = snapshot_.registrations;
            const auto &a = snapshot_.activations;
            const QString found = !r || !a ? QStringLiteral("состояние ФР не прочитано")
                                  : activation
                                      ? QStringLiteral("активизаций ЭКЛЗ: %1").arg(a->count)
                                      : QStringLiteral("регистраций: %1, последняя: %2, ИНН %3")
                                            .arg(r->count)
                                            .arg(r->number, r->inn);
            const bool done =
                r && a &&
                (activation ? activationsBefore && a->count == activationsBefore->count + 1
                            : registrationsBefore && r->count == registrationsBefore->count + 1 &&
                                  r->number == reg.Edit2->text() && r->inn == reg.Edit3->text());
            if (!done) {
                accepted = false;
                ReportUnconfirmed(activation ? QStringLiteral("Активизация ЭКЛЗ не подтверждена")
                                             : QStringLiteral("Фискализация (перерегистрация) не подтверждена"),
                                  found);
            }
        }
    }

    // A password the register refused or never confirmed is not adopted: the next operation
    // would send it, be refused with 145 and lock the register.
    if (accepted)
        ui.Edit12->setText(reg.Edit4->text());
    hide();
    if (loginWindow_)
        loginWindow_->show();
    if (accepted)
        emit signInAgain(activation ? QStringLiteral("Новая ЭКЛЗ активизирована. Войдите снова.")
                         : ordinal > 0
                             ? QStringLiteral("ФР перерегистрирован (регистрация %1 из %2). Войдите снова.")
                                   .arg(ordinal)
                                   .arg(MaxRegistrations)
                             : QStringLiteral("ФР перерегистрирован. Войдите снова."));
}
