#pragma once
#include "link/lock_flags.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>


// The register's lock as the console knows it: the lock bits of the short status read at the
// login, and a refused inspector password since (its code), which an accepted one ends.
struct RegisterLock {
    std::optional<std::uint16_t> loginFlags; // nothing: the short status was not read
    QDateTime loginTime;
    std::optional<int> refusalCode; // the inspector password was refused with this code
    bool inspectorLock = false;     // the operations are blocked until a password is accepted

    // In words, for the state page and the status bar: «ФР не заблокирован»,
    // «ФР заблокирован: неверный пароль фининспектора (код 145)», «ФР заблокирован (при входе в
    // 14:03): ошибка ЭКЛЗ; неверная дата».
    QString inWords() const;
    // Anything blocks the register.
    bool any() const;
};
