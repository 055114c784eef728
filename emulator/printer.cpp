/*
 * Keeps a report as a queue of lines with due times. The caller supplies the clock on each call,
 * and takeDue drains from the front whatever has come due.
 */
#include "emulator/printer.h"

void Printer::start(const QStringList &lines, qint64 nowMs)
{
    qint64 at = nowMs + StartMs;
    for (const QString &text : lines) {
        lines_.push_back({at, text});
        at += LineMs;
    }
    // Two lines started at 0 are due at 500 and 550, and busy lasts until 600.
    endMs_ = at;
}

void Printer::stop(qint64 nowMs)
{
    if (!busy(nowMs))
        return;
    // Lines already due stay: they were on the paper before the stop arrived.
    while (!lines_.empty() && lines_.back().atMs > nowMs)
        lines_.pop_back();
    lines_.push_back({nowMs, StoppedLine});
    endMs_ = nowMs;
}

QStringList Printer::takeDue(qint64 nowMs)
{
    QStringList out;
    while (!lines_.empty() && lines_.front().atMs <= nowMs) {
        out << lines_.front().text;
        lines_.pop_front();
    }
    return out;
}

std::optional<qint64> Printer::nextDueMs() const
{
    if (lines_.empty())
        return std::nullopt;
    return lines_.front().atMs;
}
