#include "record/file_io.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

QString fileErrorText(int err, PathKind kind, const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const QString named =
        (kind == PathKind::Folder ? QStringLiteral("папке ") : QStringLiteral("файлу ")) + native;
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("нет места на диске");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа к ") + named;
    case EROFS:
        return QStringLiteral("диск только для чтения");
    case ENOTDIR:
    case EEXIST:
        return QStringLiteral("путь к ") + named + QStringLiteral(" проходит через файл, а не папку");
    case ELOOP:
        return native + QStringLiteral(" — символическая ссылка, писать через неё нельзя");
    case EISDIR:
        return native + QStringLiteral(" — папка, а не файл");
    case ENOENT:
        return QStringLiteral("нет ") +
               (kind == PathKind::Folder ? QStringLiteral("папки ") : QStringLiteral("файла ")) + native;
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь ") + native;
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    default:
        return QStringLiteral("системная ошибка %1 при работе с ").arg(err) + named;
    }
}

int makePrivateFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(encoded.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(path).path();
    if (parent != path) {
        if (const int err = makePrivateFolder(parent))
            return err;
    }
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}
