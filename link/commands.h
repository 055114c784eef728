#pragma once
#include <QByteArray>
#include <array>
#include <cstdint>

// The command index: command byte, whole frame length sent, bytes asked of the read
// (255 = an answer of no fixed length, ended by the 20 ms gap) and the pause after the read.
struct Command {
    std::uint8_t code;
    int sent;
    int read;
    int pauseMs;
};

namespace cmd
{
inline constexpr int AnyLength = 255;
inline constexpr Command StopPrinting{0x1B, 3, 3, 300};
inline constexpr Command StateCheck{0x3D, 4, AnyLength, 200};
inline constexpr Command ShortStatus{0x3F, 3, 7, 0};
inline constexpr Command CloseArchive{0x43, 3, 5, 0};
inline constexpr Command EklzReport{0x52, 0, 5, 0}; // 9, 11, 6, 4, 8 or 6 bytes by sub-command
inline constexpr Command Authorize{0x61, 7, 3, 200};
inline constexpr Command ReadClock{0x64, 3, 8, 100};
inline constexpr Command WinterTime{0x77, 3, AnyLength, 0};
inline constexpr Command SetClock{0x79, 8, 3, 100};
inline constexpr Command InspectorPassword{0x8F, 8, 3, 300};
inline constexpr Command Register{0x90, 32, 3, 100};
inline constexpr Command FullFiscalReport{0x94, 8, 3, 300};
inline constexpr Command ShortFiscalReport{0xE4, 8, 3, 300};
inline constexpr Command ReadMemory{0x97, 6, AnyLength, 0};
inline constexpr Command AdminPassword{0xAF, 8, 3, 0};
inline constexpr Command ReadShiftFlag{0xE7, 6, AnyLength, 0};

// Every command above, for a reader of the line that must know each one's length.
inline constexpr std::array All{StopPrinting,      StateCheck,        ShortStatus,   CloseArchive,
                                EklzReport,        Authorize,         ReadClock,     WinterTime,
                                SetClock,          InspectorPassword, Register,      FullFiscalReport,
                                ShortFiscalReport, ReadMemory,        AdminPassword, ReadShiftFlag};

// EKLZ report sub-commands (byte 1 of a 0x52 frame).
inline constexpr std::uint8_t EklzByShifts = 0xA2; // also by dates, told apart by the report type byte
inline constexpr std::uint8_t EklzShiftTotals = 0xA3;
inline constexpr std::uint8_t EklzActivationTotals = 0xA4;
inline constexpr std::uint8_t EklzDocumentByKpk = 0xA1;
inline constexpr std::uint8_t EklzControlTape = 0xA0;

// The whole length of the request that starts with `prefix`, from the command index (an EKLZ
// report's from its sub-command and report type); NeedMoreBytes while the prefix does not tell
// yet, LengthUnknown for a command not in the index.
inline constexpr int NeedMoreBytes = 0;
inline constexpr int LengthUnknown = -1;
int RequestLength(const QByteArray &prefix);

// Pause the administrator password asks for before the command it unlocks.
inline constexpr int AfterAdminPasswordMs = 300;
} // namespace cmd
