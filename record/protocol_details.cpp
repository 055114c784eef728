/*
 * Keeps the details a person types for the protocol and runs the dialogs that ask for them and for
 * a register and its days. Settings pass through load() into a ProtocolDetails, the details dialog
 * shows it and hands back a new one, and save() writes that to the settings. Text is put through
 * cleaned() both when it is read from settings and when it is taken from the dialog. The range
 * dialog instead fills its list of registers from the journal and reads it again, after a short
 * delay, whenever the days change.
 */
#include "record/protocol_details.h"

#include "record/form_dialog.h"
#include "record/protocol.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

namespace
{
const QString InspectorNameKey = QStringLiteral("protocol/inspectorName");

// A settings group per register: the factory number with only letters and digits kept.
QString registerGroup(const QString &factoryNumber)
{
    // Everything but Latin letters, digits, '_' and '-' goes, above all '/', which QSettings would
    // take as a deeper group: "0012/3" gives "registers/00123". Numbers that differ only in
    // dropped characters share one group, and all that keep nothing share "registers/unknown".
    QString key = factoryNumber;
    key.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    return QStringLiteral("registers/") + (key.isEmpty() ? QStringLiteral("unknown") : key);
}

// One line of plain text: control and direction characters dropped, cut to its bound.
QString cleaned(const QString &text, int max)
{
    // Tabs and newlines are control characters too, so they vanish before simplified() could make
    // spaces of them: "a\tb" becomes "ab". The cut comes last, so that dropped characters and
    // extra spaces do not count towards the bound.
    QString out;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format &&
            category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            out += c;
    }
    return out.simplified().left(max);
}
} // namespace

ProtocolDetails ProtocolDetails::load(QSettings &settings, const QString &factoryNumber)
{
    ProtocolDetails details;
    // The settings can hold anything, so the text is cleaned and cut on the way in as well; a key
    // never written reads as an empty string.
    details.inspectorName = cleaned(settings.value(InspectorNameKey).toString(), MaxName);
    const QString group = registerGroup(factoryNumber);
    details.taxpayerName =
        cleaned(settings.value(group + QStringLiteral("/taxpayerName")).toString(), MaxText);
    details.taxpayerAddress =
        cleaned(settings.value(group + QStringLiteral("/taxpayerAddress")).toString(), MaxText);
    details.installationPlace =
        cleaned(settings.value(group + QStringLiteral("/installationPlace")).toString(), MaxText);
    details.askedForRegister = settings.value(group + QStringLiteral("/asked")).toBool();
    return details;
}

// Writes the fields as they are, without cleaning them. "asked" is set even when the optional
// fields are blank, so that a later load() can tell details left empty from details never asked
// for; the value of askedForRegister plays no part here.
void ProtocolDetails::save(QSettings &settings, const QString &factoryNumber) const
{
    settings.setValue(InspectorNameKey, inspectorName);
    const QString group = registerGroup(factoryNumber);
    settings.setValue(group + QStringLiteral("/taxpayerName"), taxpayerName);
    settings.setValue(group + QStringLiteral("/taxpayerAddress"), taxpayerAddress);
    settings.setValue(group + QStringLiteral("/installationPlace"), installationPlace);
    settings.setValue(group + QStringLiteral("/asked"), true);
}

ProtocolDetailsDialog::ProtocolDetailsDialog(const ProtocolDetails &details, QWidget *parent)
    : QDialog(parent), m_inspector(new QLineEdit(details.inspectorName)),
      m_taxpayer(new QLineEdit(details.taxpayerName)), m_address(new QLineEdit(details.taxpayerAddress)),
      m_place(new QLineEdit(details.installationPlace))
{
    setWindowTitle(QStringLiteral("Протокол проверки"));
    m_inspector->setObjectName(QStringLiteral("inspectorName"));
    m_taxpayer->setObjectName(QStringLiteral("taxpayerName"));
    m_address->setObjectName(QStringLiteral("taxpayerAddress"));
    m_place->setObjectName(QStringLiteral("installationPlace"));
    // QLineEdit also cuts the text it already holds to this length.
    m_inspector->setMaxLength(ProtocolDetails::MaxName);
    for (QLineEdit *edit : {m_taxpayer, m_address, m_place})
        edit->setMaxLength(ProtocolDetails::MaxText);
    QPushButton *ok = layOutFormDialog(this, {{QStringLiteral("Фамилия И. О. &инспектора:"), m_inspector},
                                              {QStringLiteral("&Налогоплательщик:"), m_taxpayer},
                                              {QStringLiteral("&Адрес налогоплательщика:"), m_address},
                                              {QStringLiteral("&Место установки ККТ:"), m_place}});
    // The name is judged by its cleaned form, the one details() returns, so a name of nothing but
    // spaces keeps the button disabled.
    const auto check = [this, ok] {
        ok->setEnabled(!cleaned(m_inspector->text(), ProtocolDetails::MaxName).isEmpty());
    };
    connect(m_inspector, &QLineEdit::textChanged, this, check);
    // textChanged comes only with a change, so the name given at the start needs its own check.
    check();
}

ProtocolDetails ProtocolDetailsDialog::details() const
{
    // askedForRegister keeps its default, false, in the result; save() marks the register as asked
    // by itself.
    ProtocolDetails details;
    details.inspectorName = cleaned(m_inspector->text(), ProtocolDetails::MaxName);
    details.taxpayerName = cleaned(m_taxpayer->text(), ProtocolDetails::MaxText);
    details.taxpayerAddress = cleaned(m_address->text(), ProtocolDetails::MaxText);
    details.installationPlace = cleaned(m_place->text(), ProtocolDetails::MaxText);
    return details;
}

// The journal is kept by reference and read again whenever the timer fires, so it must outlive the
// dialog. With 31 March as the last day the range opens at 1 March, or at the day m_from already
// had when that is later.
ProtocolRangeDialog::ProtocolRangeDialog(const Journal &journal, QWidget *parent)
    : QDialog(parent), m_journal(journal), m_register(new QComboBox), m_from(new QDateEdit),
      m_to(new QDateEdit(QDate::currentDate()))
{
    setWindowTitle(QStringLiteral("Протокол из журнала"));
    setUpJournalDays(journal, m_from, m_to);
    m_register->setObjectName(QStringLiteral("protocolRegister"));
    m_from->setObjectName(QStringLiteral("protocolFrom"));
    m_to->setObjectName(QStringLiteral("protocolTo"));
    QPushButton *ok = layOutFormDialog(this,
                                       {{QStringLiteral("С &дня:"), m_from},
                                        {QStringLiteral("&По день:"), m_to},
                                        {QStringLiteral("&Заводской № ФР:"), m_register}},
                                       QStringLiteral("Составить…"));
    // A visit's protocol is most often of the days just gone: a journal of years is read only
    // when the inspector asks for them.
    m_from->setDate(std::max(m_from->date(), m_to->date().addDays(-RecentDays)));
    // The registers the days name; the list follows the days chosen, once the inspector stops
    // changing them (a range of years takes a while to read).
    const auto fill = [this, ok] {
        // clear() loses the selection, so the chosen number is remembered first and looked up in
        // the new list.
        const QString chosen = m_register->currentText();
        m_register->clear();
        if (from() <= to())
            m_register->addItems(registersInJournal(m_journal, from(), to()));
        // findText() gives -1 when the number is not among the new days' registers; the first one
        // is chosen then.
        m_register->setCurrentIndex(std::max(0, m_register->findText(chosen)));
        ok->setEnabled(from() <= to() && m_register->count() > 0);
    };
    auto *refill = new QTimer(this);
    // Each start() of a running timer begins its delay anew, so a burst of changes leads to one
    // reading, RefillDelayMs after the last of them.
    refill->setSingleShot(true);
    refill->setInterval(RefillDelayMs);
    connect(refill, &QTimer::timeout, this, fill);
    const auto daysChanged = [refill, ok] {
        ok->setEnabled(false); // the list is of the days before until it is read again
        refill->start();
    };
    // Connected only after the first days are set, so setting them starts no timer; the direct
    // fill() below makes the first list at once.
    connect(m_from, &QDateEdit::dateChanged, this, daysChanged);
    connect(m_to, &QDateEdit::dateChanged, this, daysChanged);
    fill();
}

QString ProtocolRangeDialog::factoryNumber() const
{
    return m_register->currentText();
}

QDate ProtocolRangeDialog::from() const
{
    return m_from->date();
}

QDate ProtocolRangeDialog::to() const
{
    return m_to->date();
}
