#pragma once
#include "record/journal_chain.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// The whole chain's check for a protocol made from the journal, fast on a journal of years. A day
// file unchanged since a check found it whole (the same inode, size, and change and modification
// times, noted in journal.checked in the folder) is taken as found then; the rest are read. The
// note speaks only for a whole chain: anything short of one is checked again in full, so a break
// is reported as verifyJournal reports it. A file changed in place gets a new change time that
// no user can set, so an edit is read again; whoever could forge the note could as well rewrite
// the chain after an edit, which only a digest printed on a protocol catches. `--verify-journal`
// reads every byte and never uses the note.
// A file is noted only once its times are `settled` old: a change within the same tick of the file
// system's clock would not show in them. `stop`, once true, ends the check early (what was read is
// noted; the result is then of no use).
JournalCheck verifyJournalWithNotes(const QString &folder, const std::atomic<bool> *stop = nullptr,
                                    std::chrono::nanoseconds settled = std::chrono::seconds(2));
// The same, as a checker to go on with lines appended after (the «Журнал» page's).
ChainChecker checkJournalWithNotes(const QString &folder, const std::atomic<bool> *stop = nullptr,
                                   std::chrono::nanoseconds settled = std::chrono::seconds(2));

// A check with notes run in the background while the inspector chooses what a protocol covers, so
// that the protocol's own check finds the files noted. Dropped unfinished, it stops at the next
// file.
class JournalCheckAhead
{
  public:
    explicit JournalCheckAhead(const QString &folder)
        : m_thread([this, folder] { verifyJournalWithNotes(folder, &m_stop); })
    {
    }
    ~JournalCheckAhead()
    {
        m_stop = true;
        finish();
    }
    JournalCheckAhead(const JournalCheckAhead &) = delete;
    JournalCheckAhead &operator=(const JournalCheckAhead &) = delete;
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The note's name in the journal folder.
inline constexpr char CheckNotesName[] = "journal.checked";
