// libFuzzer target: any text as the emulator's state file. Beyond the sanitizers it checks the
// round trip: whatever the loader accepts, written as the emulator writes it, loads again (even
// over empty defaults: every key is written) as the same register, with the same fiscal memory.
#include "emulator/fiscal_memory.h"
#include "emulator/state_file.h"

#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "fuzz_state_file: %s\n%s\n", what, detail.constData());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const RegisterState demo = demoState(QDateTime(QDate(2025, 6, 15), QTime(12, 0)));
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    RegisterState loaded;
    QString error;
    if (!state_file::parse(text, demo, loaded, error)) {
        if (error.isEmpty())
            fail("refused without a reason", text);
        return 0;
    }
    const QByteArray written = state_file::serialize(loaded);
    RegisterState again;
    if (!state_file::parse(written, RegisterState{}, again, error))
        fail(("what it wrote does not load: " + error.toUtf8()).constData(), written);
    if (state_file::serialize(again) != written)
        fail("what it wrote loads as another register", written);
    if (fm::image(again) != fm::image(loaded))
        fail("what it wrote loads with another fiscal memory", written);
    return 0;
}
