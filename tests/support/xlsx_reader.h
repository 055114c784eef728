#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// A .xlsx read back as a spreadsheet program reads it (/usr/bin/python3 with python3-openpyxl): each cell of the first
// sheet as «type:value» (str:0012004567, int:7, datetime:05.03.2025 09:00:00), an empty one as "".
struct XlsxRead {
    bool readerMissing = false; // openpyxl cannot be imported: the test skips, saying so
    QString error;              // the reader failed on the file
    QStringList sheets;
    QList<QStringList> rows;
};
XlsxRead readXlsx(const QString &path);
