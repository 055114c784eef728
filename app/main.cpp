#include "app/application.h"
#include "record/journal_chain.h"

#include <QTextStream>
#include <cstring>

int main(int argc, char *argv[])
{
    // The journal's check is a command of its own: no window, no display needed.
    if (argc >= 2 && std::strcmp(argv[1], "--verify-journal") == 0) {
        QStringList files;
        for (int i = 2; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        QTextStream out(stdout);
        return runVerifyJournal(files, out);
    }
    return RunApplication(argc, argv);
}
