#pragma once
#include <QDate>
#include <QDialog>
#include <QString>

class QLineEdit;
class QSettings;

// What the protocol says of who inspected whom, beyond what the register tells: the inspector's
// name (remembered for every register) and the taxpayer's name and address and the register's
// place of installation (remembered per factory number). All but the inspector's name optional.
struct ProtocolDetails {
    QString inspectorName;
    QString taxpayerName;
    QString taxpayerAddress;
    QString installationPlace;
    bool askedForRegister = false; // the register's details were asked once already

    static constexpr int MaxName = 100;
    static constexpr int MaxText = 200;

    static ProtocolDetails load(QSettings &settings, const QString &factoryNumber);
    void save(QSettings &settings, const QString &factoryNumber) const;
};

// «Протокол проверки»: the four fields, bounded in length, plain text.
class ProtocolDetailsDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit ProtocolDetailsDialog(const ProtocolDetails &details, QWidget *parent = nullptr);
    ProtocolDetails details() const;

  private:
    QLineEdit *m_inspector, *m_taxpayer, *m_address, *m_place;
};

class QComboBox;
class QDateEdit;
class Journal;

// «Протокол из журнала»: the register (by the factory numbers the journal names) and the days.
class ProtocolRangeDialog : public QDialog
{
    Q_OBJECT
  public:
    // Days from..to start at the last RecentDays (or the journal's first day, when later).
    static constexpr int RecentDays = 30;
    static constexpr int RefillDelayMs = 250;
    ProtocolRangeDialog(const Journal &journal, QWidget *parent = nullptr);
    QString factoryNumber() const;
    QDate from() const;
    QDate to() const;

  private:
    const Journal &m_journal;
    QComboBox *m_register;
    QDateEdit *m_from, *m_to;
};
