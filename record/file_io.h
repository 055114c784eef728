#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>
#include <unistd.h>

// What went wrong with a file or folder, in words for the inspector (never a system text in
// English): «нет места на диске», «нет доступа к папке /x».
enum class PathKind { Folder, File };
QString fileErrorText(int err, PathKind kind, const QString &path);

// Creates the folder and any missing parents with mode 0700; 0 when it exists as a folder
// afterwards, else the errno of the step that failed.
int makePrivateFolder(const QString &path);

// Outside files are opened without following a link at their last component and without waiting
// on a FIFO, and only a regular file is kept: anything else at the path is closed at once.
// Returns the descriptor, or -1 with *err set: an errno, or ErrNotRegular.
constexpr int ErrNotRegular = -2; // something other than a regular file (a FIFO, a device, a socket)
int openRegularFile(const QString &path, int flags, int *err, int dirFd = -1, mode_t mode = 0600);
// A folder opened without following a link at its last component.
int openFolder(const QString &path, int *err);

// A descriptor that is closed when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Forces a folder's entries (a new or renamed file's name) to the disk; 0 or the errno.
int syncFolder(const QString &folder);

// Writes all of data, going on after a short write or a signal; false with errno set on failure.
bool writeAll(int fd, const QByteArray &data);

// Up to maxLines complete lines that end at or before `end`, read backwards in blocks, oldest
// first, without their newlines; *start becomes the offset of the first line returned. A line
// longer than maxLineBytes ends the read (a file of one endless line is not a journal).
struct TailLines {
    QList<QByteArray> lines;
    bool lastTorn = false; // the last line had no newline (a write cut short)
    qint64 start = 0;      // offset of lines.first() (or `end` when none)
    bool reachedStart = false;
};
TailLines readLinesBefore(int fd, qint64 end, int maxLines, qint64 maxLineBytes = 1 << 20);

// Calls `line` for every line between `from` and the end in order (without its newline; the last
// one also when it has none, with complete = false), reading in blocks; stops when it returns
// false. False with errno set when a read failed.
bool forEachLine(int fd, qint64 from, const std::function<bool(const QByteArray &, bool complete)> &line);
// The same, with each line's offset in the file.
bool forEachLineAt(int fd, qint64 from,
                   const std::function<bool(const QByteArray &, bool complete, qint64 offset)> &line);

// Replaces `path` as a whole or not at all: `write` fills a new file beside it (given its path),
// which is synced and renamed over the target. A link or anything but a regular file at the
// target is refused. False with *why in words; the earlier file is then untouched.
bool replaceFileAtomically(const QString &path,
                           const std::function<bool(const QString &temp, QString *why)> &write, QString *why);
// Why a file cannot be written at path (a link, a FIFO, a folder), or empty when it can be tried.
QString unsafeTargetText(const QString &path);
