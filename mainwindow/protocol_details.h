#pragma once
#include "mainwindow/protocol.h"

#include <QDate>
#include <QDialog>
#include <QString>

class QLineEdit;
class QSettings;

// What the protocol says of who inspected whom, beyond what the register tells: the inspector's
// name, position and office (remembered for every register), the taxpayer's name, INN and address
// (remembered per factory number, and offered for the next register as the last ones named), and
// the register's place of installation (per factory number). All but the inspector's name optional.
struct ProtocolDetails {
    QString inspectorName;
    QString inspectorPosition; // optional, remembered with the name
    QString inspectionOffice;  // optional, remembered with the name
    QString taxpayerName;
    QString taxpayerInn; // as typed, for a register whose own is not read
    QString taxpayerAddress;
    QString installationPlace;
    bool askedForRegister = false; // the register's details were asked once already

    static constexpr int MaxName = 100;
    static constexpr int MaxText = 200;
    static constexpr int MaxInn = 12;

    static ProtocolDetails load(QSettings &settings, const QString &factoryNumber);
    void save(QSettings &settings, const QString &factoryNumber) const;
};

// «Протокол проверки»: the fields, bounded in length, plain text.
class ProtocolDetailsDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit ProtocolDetailsDialog(const ProtocolDetails &details, QWidget *parent = nullptr);
    ProtocolDetails details() const;

  private:
    QLineEdit *m_inspector, *m_position, *m_office, *m_taxpayer, *m_inn, *m_address, *m_place;
};

class QComboBox;
class QDateEdit;
class Journal;

// «Протокол из журнала»: the days, and a visit of those days (a register, the date and time).
class ProtocolRangeDialog : public QDialog
{
    Q_OBJECT
  public:
    // Days from..to start at the last RecentDays (or the journal's first day, when later).
    static constexpr int RecentDays = 30;
    static constexpr int RefillDelayMs = 250;
    ProtocolRangeDialog(const Journal &journal, QWidget *parent = nullptr);
    std::optional<JournalVisit> visit() const;
    QDate from() const;
    QDate to() const;

  private:
    const Journal &m_journal;
    QComboBox *m_register;
    QDateEdit *m_from, *m_to;
    QList<JournalVisit> m_visits; // as listed
};
