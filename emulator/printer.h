#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

// The register's printer: a report comes out line by line over real time, and the register is
// busy until the paper has been fed after the last line. Times are host milliseconds.
class Printer
{
  public:
    static constexpr int StartMs = 500; // reading the data before the first line
    static constexpr int LineMs = 50;   // one line of a thermal printer
    static inline const QString StoppedLine = QStringLiteral("*** ПЕЧАТЬ ПРЕРВАНА ***");

    void start(const QStringList &lines, qint64 nowMs);
    bool busy(qint64 nowMs) const { return nowMs < endMs_; }
    // Stops the report: what is not printed yet is dropped, a closing line follows at once.
    void stop(qint64 nowMs);
    // The lines printed by now, each once.
    QStringList takeDue(qint64 nowMs);
    std::optional<qint64> nextDueMs() const;

  private:
    struct Line {
        qint64 atMs;
        QString text;
    };
    std::deque<Line> lines_;
    qint64 endMs_ = 0;
};
