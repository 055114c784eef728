// libFuzzer target: bytes off the line, with gaps, into the register's stand-in (frame splitter,
// protocol handler, register model). Beyond the sanitizers it checks that every request the
// splitter cuts gets an answer the console can read, that passwords never reach the trace, that
// the model keeps its limits, and that the state survives being written and read back.
//
// Input, front to back:
//   byte 0     the register: bit 0 not fiscal, bit 1 shift open, bits 2-7 pick a fault
//              (none, busy, silent, cut short, pause, garbage, refuse)
//   byte 1, 2  the fault's command byte and its value
//   then segments until the input ends:
//     byte     bits 0-5: n; bit 6: the n bytes get their checksum appended (so that inputs reach
//              the model and not only the checksum refusal); bit 7: the line falls quiet before
//              them, and one more byte t moves the host clock on by t * 50 ms
//     n bytes
#include "emulator/fiscal_memory.h"
#include "emulator/frames.h"
#include "emulator/protocol.h"
#include "emulator/register_model.h"
#include "emulator/state_file.h"
#include "fuzz_input.h"
#include "link/commands.h"
#include "link/frame_crc.h"

#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

namespace
{
const QDateTime Start(QDate(2025, 6, 15), QTime(12, 0));

[[noreturn]] void fail(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "fuzz_emulator: %s %s\n", what, detail.toHex(' ').constData());
    std::abort();
}

void require(bool condition, const char *what, const QByteArray &detail = {})
{
    if (!condition)
        fail(what, detail);
}

enum FaultKind { NoFault, Busy, Silent, Cut, Pause, Garbage, Refuse, FaultKinds };

struct Setup {
    RegisterState state;
    FaultKind fault = NoFault;
    std::uint8_t faultCommand = 0;
};

Setup setupFrom(FuzzInput &in, const RegisterState &demo)
{
    Setup s{demo};
    const std::uint8_t flags = in.byte();
    s.faultCommand = in.byte();
    const std::uint8_t value = in.byte();
    if (flags & 1) {
        s.state.registrations.clear();
        s.state.activations = {{}};
    }
    s.state.shiftOpen = flags & 2;
    s.fault = FaultKind((flags >> 2) % FaultKinds);
    Faults &f = s.state.faults;
    switch (s.fault) {
    case NoFault:
        break;
    case Busy:
        f.busyNext = value & 7;
        break;
    case Silent:
        f.silent.insert(s.faultCommand);
        break;
    case Cut:
        f.cutTo[s.faultCommand] = value & 15;
        break;
    case Pause:
        f.pauses[s.faultCommand] = {value & 7, 30};
        break;
    case Garbage:
        f.garbage.insert(s.faultCommand);
        break;
    case Refuse:
        f.refuse[s.faultCommand] = value;
        break;
    case FaultKinds:
        break;
    }
    return s;
}

// Where each request carries a password: the trace must show none of its bytes.
std::pair<int, int> passwordField(std::uint8_t command)
{
    switch (command) {
    case cmd::Authorize.code:
    case cmd::AdminPassword.code:
        return {1, 4};
    case cmd::InspectorPassword.code:
        return {1, 5};
    case cmd::Register.code:
        return {25, 5};
    default:
        return {0, 0};
    }
}

void checkExchange(const LineExchange &e, const Setup &setup)
{
    const QByteArray &request = e.request;
    require(!request.isEmpty(), "an exchange without request bytes");
    const auto command = std::uint8_t(request.at(0));
    const int length = frames::requestLength(request);
    switch (e.kind) {
    case LineExchange::Frame:
        require(length == request.size() && crcValid(request), "a frame taken whole that is not", request);
        break;
    case LineExchange::BadChecksum:
        require(length == request.size() && !crcValid(request), "a checksum refused that is good", request);
        break;
    case LineExchange::UnknownCommand:
        require(length == frames::LengthUnknown, "a known command refused as unknown", request);
        break;
    }

    // The console reads a fixed count, or up to 255 bytes ended by the gap.
    const bool faulted = e.kind == LineExchange::Frame && setup.faultCommand == command &&
                         (setup.fault == Silent || setup.fault == Cut);
    const QByteArray answer = e.answerBytes();
    if (!faulted) {
        require(!answer.isEmpty(), "a request left without an answer", request);
        const int fixed = frames::answerLength(command);
        if (fixed > 0)
            require(answer.size() == fixed, "an answer of another length than the console reads", request);
        else
            require(answer.size() <= cmd::AnyLength, "an answer longer than the console reads", request);
    }

    // The trace: one token a byte, the password and the checksum over it masked.
    const QStringList tokens = maskedHex(request).split(u' ', Qt::SkipEmptyParts);
    require(tokens.size() == request.size(), "a trace line that does not match its request", request);
    const auto [from, width] = passwordField(command);
    for (int i = from; i < from + width && i < tokens.size(); ++i)
        require(tokens.at(i) == QLatin1String("**"), "a password byte in the trace", request);
}

void checkModel(const RegisterModel &model)
{
    const RegisterState &s = model.state();
    require(s.registrations.size() <= std::size_t(fm::MaxRegistrations),
            "more registrations than the memory holds");
    require(s.activations.size() == s.registrations.size() + 1,
            "activation lists out of step with registrations");
    for (const auto &list : s.activations)
        require(list.size() <= std::size_t(fm::MaxActivations), "more activations than the memory holds");
    require(model.fiscalMemory().size() == fm::ImageBytes, "a fiscal memory image of another size");
}

// What the emulator writes after a change must load again as the same state.
void checkStateFileRoundTrip(const RegisterState &state, const RegisterState &demo)
{
    const QJsonObject written = state_file::toJson(state);
    RegisterState loaded;
    QString error;
    if (!state_file::fromJson(written, demo, loaded, error))
        fail(("the state file written does not load: " + error.toUtf8()).constData(),
             QJsonDocument(written).toJson(QJsonDocument::Compact));
    require(state_file::toJson(loaded) == written, "the state file loads as another state",
            QJsonDocument(written).toJson(QJsonDocument::Compact));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const RegisterState demo = demoState(Start);
    FuzzInput in(data, size);
    const Setup setup = setupFrom(in, demo);

    QDateTime host = Start;
    RegisterModel model(setup.state, [&host] { return host; });
    int printed = 0;
    model.setPrintSink([&printed](const QString &) { ++printed; });
    ProtocolHandler handler(model);

    bool changed = false;
    while (!in.atEnd()) {
        const std::uint8_t control = in.byte();
        if (control & 0x80) {
            handler.gap();
            host = host.addMSecs(qint64(in.byte()) * 50);
            model.tick();
        }
        QByteArray bytes = in.bytes(control & 0x3F);
        if (control & 0x40)
            bytes = withCrc(bytes);
        for (const LineExchange &e : handler.feed(bytes))
            checkExchange(e, setup);
        checkModel(model);
        changed = model.takeChanged() || changed;
    }
    model.tick();
    if (changed)
        checkStateFileRoundTrip(model.state(), demo);
    return 0;
}
