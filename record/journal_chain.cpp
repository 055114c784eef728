#include "record/journal_chain.h"

#include "record/file_io.h"
#include "record/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString breakText(const JournalBreak &b)
{
    switch (b.kind) {
    case JournalBreak::Kind::Edited:
        return QStringLiteral("запись изменена");
    case JournalBreak::Kind::Removed:
        return b.missing > 0 ? QStringLiteral("перед этой записью удалены записи (%1)").arg(b.missing)
                             : QStringLiteral("перед этой записью удалены записи");
    case JournalBreak::Kind::Inserted:
        return QStringLiteral("запись вставлена");
    case JournalBreak::Kind::Torn:
        return QStringLiteral("запись оборвана или повреждена");
    case JournalBreak::Kind::Unreadable:
        return QStringLiteral("файл не прочитан: ") + b.detail;
    }
    return {};
}

void ChainChecker::seed(qint64 sequence, const QString &digest)
{
    m_prev1 = Link{{}, 0, sequence, digest, {}, true};
    m_chained = true;
}

void ChainChecker::report(const Link &at, JournalBreak::Kind kind, qint64 missing)
{
    m_breaks.append(JournalBreak{at.file, at.line, kind, missing, {}});
}

void ChainChecker::addUnreadable(const QString &file, const QString &why)
{
    m_breaks.append(JournalBreak{file, 0, JournalBreak::Kind::Unreadable, 0, why});
}

void ChainChecker::accept(const Link &link)
{
    m_prev2 = m_prev1;
    m_prev1 = link;
}

void ChainChecker::feed(const QString &file, qint64 line, const QByteArray &bytes, bool complete)
{
    if (bytes.trimmed().isEmpty())
        return;
    const std::optional<JournalEntry> entry = complete ? parseJournalLine(bytes) : std::nullopt;
    if (!entry) {
        resolvePending();
        report(Link{file, line, 0, {}, {}, true}, JournalBreak::Kind::Torn);
        m_afterTorn = true;
        return;
    }
    ++m_entries;
    const Link link{file, line, entry->sequence, entry->digest, entry->previousDigest, true};
    if (m_pending) {
        // The line before this one was out of the chain: if this one links past it, it was put in.
        if (link.previous == m_prev1.digest) {
            report(*m_pending, JournalBreak::Kind::Inserted);
            m_pending.reset();
            accept(link);
            return;
        }
        resolvePending();
    }
    check(link);
}

void ChainChecker::check(const Link &link)
{
    if (link.previous.isEmpty()) { // written before entries were chained
        if (m_chained)
            report(link, JournalBreak::Kind::Inserted);
        else
            accept(link);
        return;
    }
    const bool first = !m_chained;
    m_chained = true;
    if (first || link.previous == m_prev1.digest || m_afterTorn) {
        // After a damaged line the link may be to that line: the damage is said once.
        m_afterTorn = false;
        accept(link);
        return;
    }
    if (m_prev2.valid && link.previous == m_prev2.digest) {
        report(m_prev1, JournalBreak::Kind::Inserted); // linked into the chain, but not by the next
        m_prev1 = link;
        return;
    }
    m_pending = link;
}

void ChainChecker::resolvePending()
{
    if (!m_pending)
        return;
    const Link link = *m_pending;
    m_pending.reset();
    if (link.sequence > m_prev1.sequence + 1 && m_prev1.valid)
        report(link, JournalBreak::Kind::Removed, link.sequence - m_prev1.sequence - 1);
    else if (m_prev1.line == 0) // the seeded entry is outside what is checked
        report(link, JournalBreak::Kind::Removed);
    else
        report(m_prev1, JournalBreak::Kind::Edited);
    accept(link);
}

void ChainChecker::finish()
{
    resolvePending();
}

JournalCheck verifyJournal(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            const QDir folder(path);
            for (const QString &name :
                 folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::System, QDir::Name))
                files << folder.filePath(name);
        } else {
            files << path;
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });

    ChainChecker checker;
    for (const QString &file : files) {
        int err = 0;
        const int fd = openRegularFile(file, O_RDONLY, &err);
        if (fd < 0) {
            checker.addUnreadable(file, fileErrorText(err, PathKind::File, file));
            continue;
        }
        qint64 number = 0;
        const bool read = forEachLine(fd, 0, [&](const QByteArray &line, bool complete) {
            checker.feed(file, ++number, line, complete);
            return true;
        });
        if (!read)
            checker.addUnreadable(file, fileErrorText(errno, PathKind::File, file));
        ::close(fd);
    }
    checker.finish();
    return {checker.breaks(), checker.entries(), checker.lastFile(), checker.lastLine(),
            checker.lastDigest()};
}

int runVerifyJournal(const QStringList &paths, QTextStream &out)
{
    const QStringList given = paths.isEmpty() ? QStringList{Journal::defaultFolder()} : paths;
    for (const QString &path : given) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            out << QStringLiteral("Нет файла или папки журнала: ") << path << Qt::endl;
            return 1;
        }
    }
    const JournalCheck check = verifyJournal(given);
    for (const JournalBreak &b : check.breaks) {
        out << b.file;
        if (b.line > 0)
            out << u':' << b.line;
        out << QStringLiteral(": ") << breakText(b) << Qt::endl;
    }
    out << QStringLiteral("Записей: %1.").arg(check.entries);
    if (!check.lastDigest.isEmpty())
        out << QStringLiteral(" Последняя: %1:%2, SHA-256 %3.")
                   .arg(check.lastFile)
                   .arg(check.lastLine)
                   .arg(check.lastDigest);
    out << u' '
        << (check.breaks.isEmpty() ? QStringLiteral("Журнал цел.")
                                   : QStringLiteral("Нарушений: %1.").arg(check.breaks.size()))
        << Qt::endl;
    return check.breaks.isEmpty() ? 0 : 1;
}
