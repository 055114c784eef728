#pragma once
#include <QString>

#include <functional>
#include <vector>

// The journal with a big day file (300 MB, 1.27 M lines) against an empty one: what an append
// costs, what it adds to the memory, how soon the «Журнал» page shows its newest entries, and
// the console's start-up with either journal in its home folder.
struct JournalScale {
    qint64 dayBytes = 0;
    qint64 dayLines = 0;
    double makeSeconds = 0;
    std::vector<double> appendEmptyMs, appendBigMs;
    double firstAppendBigMs = 0;
    qint64 rssGrowthKb = 0;
    double pageShowMs = 0;
    int pageRows = 0;
    std::vector<double> startEmptyMs, startBigMs;
    QString error;
};

// `startUp(home, count)` measures the console's start with HOME set to `home`.
JournalScale
MeasureJournalScale(int appends, int starts,
                    const std::function<std::vector<double>(const QString &home, int count)> &startUp);
void PrintJournalScale(const JournalScale &scale);

// --verify-journal over a journal of ten years of day files (about `megabytes` in all, visits of
// 24 entries each to one of 3,000 registers) against sha256sum over the same files, run side by
// side; and a protocol of one register made from the last year of it: the first after the journal
// was written (the chain read in full, the files noted), then again (the notes used).
struct VerifyScale {
    qint64 bytes = 0, files = 0, entries = 0;
    double makeSeconds = 0;
    std::vector<double> verifySeconds, shaSeconds;
    bool whole = false;
    double protocolFirstSeconds = 0, protocolSeconds = 0;
    int protocolEntries = 0;
    // The same from a journal that holds one year only (its first year, the chain whole).
    qint64 yearBytes = 0;
    double yearProtocolFirstSeconds = 0, yearProtocolSeconds = 0;
    int yearProtocolEntries = 0;
    QString error;
};
VerifyScale MeasureVerifyScale(qint64 megabytes, int runs);
void PrintVerifyScale(const VerifyScale &scale);
