#pragma once
#include <QString>

// What went wrong with a file or folder, in words for the inspector (never a system text in
// English): «нет места на диске», «нет доступа к папке /x».
enum class PathKind { Folder, File };
QString fileErrorText(int err, PathKind kind, const QString &path);

// Creates the folder and any missing parents with mode 0700; 0 when it exists as a folder
// afterwards, else the errno of the step that failed.
int makePrivateFolder(const QString &path);
