#pragma once
#include <QDate>
#include <QString>

#include <functional>

class Dialogs;
class Journal;
class QMenu;
class QWidget;
struct ProtocolInput;

// The journal's views, the same from the login window (no register signed in, nothing added to
// the record) and from the main window.

// The inspector's and taxpayer's details for a protocol of this register: asked once for each
// register (the inspector's name, position and office remembered for all, the taxpayer named last
// offered for the next register). False when the inspector cancelled.
bool ProtocolDetailsKnown(QWidget *parent, const QString &factoryNumber);
// The details remembered for the register, put into the protocol; the INN the register gave is
// kept over one typed.
void AddProtocolDetails(ProtocolInput &input, const QString &factoryNumber);
// Asks where to save the protocol and saves it as a PDF; what to say when it was saved (empty:
// not saved; a failure is shown).
QString SaveProtocolAs(QWidget *parent, const ProtocolInput &input, QDate day, Dialogs &dialogs);
// «Протокол из журнала…»: a visit chosen, its protocol made from the journal and saved.
QString SaveProtocolFromJournal(QWidget *parent, const Journal &journal, Dialogs &dialogs);
// «Экспорт журнала…».
QString ExportJournal(QWidget *parent, const Journal &journal);
// The «Журнал» page in a window of its own (one per parent), for the login window.
void ShowJournalWindow(QWidget *parent, Journal *journal);

// «Журнал», «Протокол из журнала…», «Экспорт журнала…» added to a menu; `said` takes what to say.
void AddJournalActions(QMenu *menu, QWidget *parent, Journal *const *journal, Dialogs &dialogs,
                       const std::function<void(const QString &)> &said, bool withPage);
