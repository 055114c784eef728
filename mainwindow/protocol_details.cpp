/*
 * Keeps the inspector's, taxpayer's and installation place details for a visit's protocol in
 * QSettings, and has two dialogs: one edits these details, the other picks a visit from the
 * journal. Loading and saving work by factory number: inspector details are shared by all
 * registers, the rest is stored per register, with the last taxpayer kept apart as a suggestion
 * for a register not asked about yet. Text passes through the same cleaning on its way out of the
 * settings and out of the dialog's fields. The visit dialog rereads the journal when its days
 * change and holds its OK button disabled until the list matches them again.
 */
#include "mainwindow/protocol_details.h"

#include "mainwindow/form_dialog.h"
#include "mainwindow/protocol.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTimer>

namespace
{
// These three keys carry no factory number, so one inspector's details serve every register.
// Renaming a key leaves the value already stored under the old one unread.
const QString InspectorNameKey = QStringLiteral("protocol/inspectorName");
const QString InspectorPositionKey = QStringLiteral("protocol/inspectorPosition");
const QString InspectionOfficeKey = QStringLiteral("protocol/inspectionOffice");
// The taxpayer last named: a shop's next register is most often the same taxpayer's.
const QString LastTaxpayerGroup = QStringLiteral("protocol/lastTaxpayer");

// A settings group per register: the factory number with only letters and digits kept.
QString registerGroup(const QString &factoryNumber)
{
    QString key = factoryNumber;
    // Hyphens and underscores stay too. A slash has to go because QSettings reads it as a group
    // separator: «12/34 5» gives «registers/12345».
    key.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    // Numbers with nothing left after the filter share the one group «unknown», so the key never
    // ends in a bare slash.
    return QStringLiteral("registers/") + (key.isEmpty() ? QStringLiteral("unknown") : key);
}

// One line of plain text: control and direction characters dropped, cut to its bound.
QString cleaned(const QString &text, int max)
{
    QString out;
    // Tabs and line breaks are control characters, so they vanish here rather than become spaces:
    // «a», tab, «b» gives «ab».
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format &&
            category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            out += c;
    }
    // Spaces are trimmed and collapsed before the cut, so padding does not use up the bound: «
    // Иванов   И.» cut to 8 gives «Иванов И».
    return out.simplified().left(max);
}
} // namespace

ProtocolDetails ProtocolDetails::load(QSettings &settings, const QString &factoryNumber)
{
    ProtocolDetails details;
    details.inspectorName = cleaned(settings.value(InspectorNameKey).toString(), MaxName);
    details.inspectorPosition = cleaned(settings.value(InspectorPositionKey).toString(), MaxName);
    details.inspectionOffice = cleaned(settings.value(InspectionOfficeKey).toString(), MaxText);
    const QString group = registerGroup(factoryNumber);
    // A missing key reads as false, so a register never saved counts as not asked for.
    details.askedForRegister = settings.value(group + QStringLiteral("/asked")).toBool();
    // A register not asked for yet is offered the taxpayer named last.
    const QString taxpayer = details.askedForRegister ? group : LastTaxpayerGroup;
    details.taxpayerName =
        cleaned(settings.value(taxpayer + QStringLiteral("/taxpayerName")).toString(), MaxText);
    details.taxpayerInn = cleaned(settings.value(taxpayer + QStringLiteral("/taxpayerInn")).toString(), MaxInn);
    details.taxpayerAddress =
        cleaned(settings.value(taxpayer + QStringLiteral("/taxpayerAddress")).toString(), MaxText);
    // Read from the register's own group even when the taxpayer is a suggestion: another
    // register's place is not offered, and the field starts empty for a new one.
    details.installationPlace =
        cleaned(settings.value(group + QStringLiteral("/installationPlace")).toString(), MaxText);
    return details;
}

void ProtocolDetails::save(QSettings &settings, const QString &factoryNumber) const
{
    settings.setValue(InspectorNameKey, inspectorName);
    settings.setValue(InspectorPositionKey, inspectorPosition);
    settings.setValue(InspectionOfficeKey, inspectionOffice);
    const QString group = registerGroup(factoryNumber);
    // Written twice: under the register for its next visit, and as the suggestion for the next
    // register not asked for yet.
    for (const QString &taxpayer : {group, LastTaxpayerGroup}) {
        settings.setValue(taxpayer + QStringLiteral("/taxpayerName"), taxpayerName);
        settings.setValue(taxpayer + QStringLiteral("/taxpayerInn"), taxpayerInn);
        settings.setValue(taxpayer + QStringLiteral("/taxpayerAddress"), taxpayerAddress);
    }
    settings.setValue(group + QStringLiteral("/installationPlace"), installationPlace);
    // From now on load() takes the taxpayer from this register's group, even if it was saved
    // blank, and later saves for other registers no longer change what it shows.
    settings.setValue(group + QStringLiteral("/asked"), true);
}

ProtocolDetailsDialog::ProtocolDetailsDialog(const ProtocolDetails &details, QWidget *parent)
    : QDialog(parent), m_inspector(new QLineEdit(details.inspectorName)),
      m_position(new QLineEdit(details.inspectorPosition)), m_office(new QLineEdit(details.inspectionOffice)),
      m_taxpayer(new QLineEdit(details.taxpayerName)), m_inn(new QLineEdit(details.taxpayerInn)),
      m_address(new QLineEdit(details.taxpayerAddress)), m_place(new QLineEdit(details.installationPlace))
{
    setWindowTitle(QStringLiteral("Протокол проверки"));
    m_inspector->setObjectName(QStringLiteral("inspectorName"));
    m_position->setObjectName(QStringLiteral("inspectorPosition"));
    m_office->setObjectName(QStringLiteral("inspectionOffice"));
    m_taxpayer->setObjectName(QStringLiteral("taxpayerName"));
    m_inn->setObjectName(QStringLiteral("taxpayerInn"));
    m_inn->setMaxLength(ProtocolDetails::MaxInn);
    // The pattern also matches an empty text, so the INN may be left out. The field owns the
    // validator and deletes it.
    m_inn->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_inn));
    m_address->setObjectName(QStringLiteral("taxpayerAddress"));
    m_place->setObjectName(QStringLiteral("installationPlace"));
    m_inspector->setMaxLength(ProtocolDetails::MaxName);
    m_position->setMaxLength(ProtocolDetails::MaxName);
    m_office->setMaxLength(ProtocolDetails::MaxText);
    for (QLineEdit *edit : {m_taxpayer, m_address, m_place})
        edit->setMaxLength(ProtocolDetails::MaxText);
    QPushButton *ok = layOutFormDialog(this, {{QStringLiteral("Фамилия И. О. &инспектора:"), m_inspector},
                                              {QStringLiteral("&Должность (необязательно):"), m_position},
                                              {QStringLiteral("Инс&пекция (необязательно):"), m_office},
                                              {QStringLiteral("&Налогоплательщик:"), m_taxpayer},
                                              {QStringLiteral("И&НН налогоплательщика:"), m_inn},
                                              {QStringLiteral("&Адрес налогоплательщика:"), m_address},
                                              {QStringLiteral("&Место установки ККТ:"), m_place}});
    // Uses the same cleaning as details(), so a name of spaces alone keeps OK disabled and an
    // accepted name does not come back empty.
    const auto check = [this, ok] {
        ok->setEnabled(!cleaned(m_inspector->text(), ProtocolDetails::MaxName).isEmpty());
    };
    connect(m_inspector, &QLineEdit::textChanged, this, check);
    // The fields were filled before the connection, so the button's first state has to be set by
    // hand.
    check();
}

// Reads the fields through cleaned() with the bounds load() uses, since the length limits alone do
// not stop direction characters or stray spaces.
ProtocolDetails ProtocolDetailsDialog::details() const
{
    ProtocolDetails details;
    details.inspectorName = cleaned(m_inspector->text(), ProtocolDetails::MaxName);
    details.inspectorPosition = cleaned(m_position->text(), ProtocolDetails::MaxName);
    details.inspectionOffice = cleaned(m_office->text(), ProtocolDetails::MaxText);
    details.taxpayerName = cleaned(m_taxpayer->text(), ProtocolDetails::MaxText);
    details.taxpayerInn = cleaned(m_inn->text(), ProtocolDetails::MaxInn);
    details.taxpayerAddress = cleaned(m_address->text(), ProtocolDetails::MaxText);
    details.installationPlace = cleaned(m_place->text(), ProtocolDetails::MaxText);
    return details;
}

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
                                        {QStringLiteral("&Визит (ФР, дата и время):"), m_register}},
                                       QStringLiteral("Составить…"));
    // A visit's protocol is most often of the days just gone: a journal of years is read only
    // when the inspector asks for them.
    m_from->setDate(std::max(m_from->date(), m_to->date().addDays(-RecentDays)));
    // The registers the days name; the list follows the days chosen, once the inspector stops
    // changing them (a range of years takes a while to read).
    const auto fill = [this, ok] {
        // Taken before the clearing below, because visit() needs both the combo box's index and
        // m_visits.
        const std::optional<JournalVisit> chosen = visit();
        m_register->clear();
        // The latest visit first: most often the one just ended.
        m_visits.clear();
        // A range turned round is not read at all: the list stays empty and OK disabled.
        if (from() <= to())
            for (const JournalVisit &visit : visitsInJournal(m_journal, from(), to()))
                m_visits.prepend(visit);
        // Added in the order of m_visits, since visit() uses the combo box's index as the index
        // there.
        for (const JournalVisit &visit : m_visits)
            m_register->addItem(visit.text());
        // Keeps the earlier choice if it is still listed. indexOf gives -1 when it is gone, which
        // becomes 0, the top visit; visits are compared by all their fields, so one whose start or
        // end has changed counts as gone.
        m_register->setCurrentIndex(chosen ? std::max<int>(0, int(m_visits.indexOf(*chosen))) : 0);
        ok->setEnabled(from() <= to() && m_register->count() > 0);
    };
    // Starting a running timer begins its interval anew, so several quick changes of the days lead
    // to one reading, after the last of them.
    auto *refill = new QTimer(this);
    refill->setSingleShot(true);
    refill->setInterval(RefillDelayMs);
    connect(refill, &QTimer::timeout, this, fill);
    const auto daysChanged = [refill, ok] {
        ok->setEnabled(false); // the list is of the days before until it is read again
        refill->start();
    };
    connect(m_from, &QDateEdit::dateChanged, this, daysChanged);
    connect(m_to, &QDateEdit::dateChanged, this, daysChanged);
    // Called directly, so the first list is there at once; the start day was set before the
    // signals were connected and did not start the timer.
    fill();
}

// Nothing when the list is empty. Between a change of days and the refill it still gives a visit
// of the earlier range, while from() and to() already give the new days.
std::optional<JournalVisit> ProtocolRangeDialog::visit() const
{
    const int at = m_register->currentIndex();
    if (at < 0 || at >= m_visits.size())
        return std::nullopt;
    return m_visits[at];
}

QDate ProtocolRangeDialog::from() const
{
    return m_from->date();
}

QDate ProtocolRangeDialog::to() const
{
    return m_to->date();
}
