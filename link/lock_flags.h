#pragma once
#include <array>
#include <cstdint>

// Why the register is blocked: byte 3 of the short status in bits 0 to 7, byte 4 in bits 8 to 15.
namespace lock
{
inline constexpr std::uint16_t EklzError = 0x0001;
inline constexpr std::uint16_t WrongInspectorPassword = 0x0008;
inline constexpr std::uint16_t DayClosingNeeded = 0x0010;
inline constexpr std::uint16_t WrongDate = 0x0020;
inline constexpr std::uint16_t FlashError = 0x0200;
inline constexpr std::uint16_t RegisterOverflow = 0x0800;
inline constexpr std::uint16_t EklzNotActivated = 0x1000;
inline constexpr std::uint16_t TimerError = 0x4000;

struct BitMessage {
    std::uint16_t mask;
    const char16_t *text;
};
// The lock bits with a message, in the order the login tests them (it shows the first set one).
inline constexpr std::array<BitMessage, 8> BitMessages{{
    {EklzError, u"ФР заблокирован! Ошибка ЭКЛЗ!"},
    {WrongInspectorPassword, u"ФР заблокирован! Неверный пароль фининспектора!"},
    {DayClosingNeeded, u"ФР заблокирован! Необходимо сделать гашение!"},
    {WrongDate, u"ФР заблокирован! Неверная дата!"},
    {FlashError, u"ФР заблокирован! Ошибка FLASH!"},
    {RegisterOverflow, u"ФР заблокирован! Переполнение денежных регистров!"},
    {EklzNotActivated, u"ФР заблокирован! ЭКЛЗ не активизирована!"},
    {TimerError, u"ФР заблокирован! Ошибка таймера!"},
}};
} // namespace lock
