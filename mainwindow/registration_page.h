#pragma once
#include "page_signals.h"
#include "register_session.h"
#include "toolkit/app_context.h"

#include "ui_registration_page.h"

// The «Регистрация» page: fiscalization or re-registration of the register with an EKLZ
// activation, or an EKLZ activation alone. Neither can be undone: both ask first, name the
// register, and hand the inspector back to the login once the request went out.
class RegistrationPage : public PageSignals
{
  public:
    RegistrationPage(RegisterSession &session, AppContext &app, QWidget *tab);

    // Lengths only: the register judges the characters.
    bool inputsValid() const;
    // The inspector password given or not: the page's inputs follow it.
    void enableInputs(bool passwordGiven);
    // Enables what the window's rules allow.
    void enableActions(bool registration, bool activation);
    // The registration in force as the last state read found it, beside the fields for the new one.
    void showRegistrationInForce();

    void onRegister();
    void onActivateEklz();

    // Another register answers: what was typed for the one before goes.
    void clearInputs();

  private:
    // The page's controls by their design names (the window's control() finds them so).
    Ui::RegistrationPage ui;
    // The operation: an EKLZ activation alone, or a registration with one. Each button says which
    // (the design's hidden CheckBox1 is left as designed, unused).
    void onRegistration(bool activation);
    bool innLooksValid() const;
    static QList<QPair<QString, QString>> RegistrationInForce(const RegisterSnapshot &snapshot);
    // Asks before a registration or an EKLZ activation, naming it and its values.
    bool confirmRegistration(bool activationOnly);
    // A registration or activation answered 0 on an unsure line, confirmed by the state read back:
    // one more record than before (for a registration, with the number and INN sent); otherwise
    // said unconfirmed with what was read.
    bool confirmedByReadBack(bool activation,
                             const std::optional<RegisterSnapshot::Registrations> &registrationsBefore,
                             const std::optional<RegisterSnapshot::Activations> &activationsBefore);

    RegisterSession &session_;
    AppContext &app_;
    QLineEdit *const registrationNumberEdit;
    QLineEdit *const innEdit;
    QLineEdit *const newPasswordEdit;
    QLabel *const innWarningLabel;
    QPushButton *const registerButton;
    QPushButton *const activateEklzButton;
};
