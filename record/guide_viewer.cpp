#include "record/guide_viewer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
// The anchor a heading gets on the usual Markdown hosts, which the guide's contents links use:
// lower case, punctuation dropped, spaces turned into hyphens («1. Что это» -> «1-что-это»).
QString headingAnchor(const QString &heading)
{
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
    }
    return anchor;
}

// The Markdown reader makes no anchors of headings: give each heading its name.
void nameHeadings(QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({headingAnchor(block.text())});
        cursor.mergeCharFormat(format);
    }
}
} // namespace

void GuideViewer::followLink(const QUrl &link)
{
    const QUrl page = m_browser->source().adjusted(QUrl::RemoveFragment);
    if (link.hasFragment() &&
        (link.adjusted(QUrl::RemoveFragment).isEmpty() || link.adjusted(QUrl::RemoveFragment) == page)) {
        m_browser->scrollToAnchor(link.fragment());
        return;
    }
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        QDesktopServices::openUrl(link);
}

QStringList guideCandidates()
{
    return {
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/fininspector/guide.md"),
        QStringLiteral(FININSPECTOR_SOURCE_DIR "/docs/guide.md"),
    };
}

QString findGuide()
{
    for (const QString &candidate : guideCandidates())
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    return {};
}

GuideViewer::GuideViewer(QWidget *parent, const QString &guidePath)
    : QDialog(parent), m_browser(new QTextBrowser)
{
    setWindowTitle(QStringLiteral("Руководство пользователя"));
    resize(900, 700);
    m_browser->setObjectName(QStringLiteral("guideText"));
    m_browser->setAccessibleName(windowTitle());
    // The browser's own following of a link loads the guide afresh, which drops the headings'
    // anchors: a link within the guide scrolls to its section here, on a click or on Enter.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &GuideViewer::followLink);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);

    if (!guidePath.isEmpty() && QFileInfo(guidePath).isFile()) {
        // As a source, the guide's pictures resolve against its own folder (images/*.png).
        m_browser->setSource(QUrl::fromLocalFile(guidePath), QTextDocument::MarkdownResource);
        nameHeadings(m_browser->document());
        return;
    }
    QString looked;
    const QStringList places = guidePath.isEmpty() ? guideCandidates() : QStringList{guidePath};
    for (const QString &candidate : places)
        looked += QStringLiteral("<li>%1</li>")
                      .arg(QDir::toNativeSeparators(QDir::cleanPath(candidate)).toHtmlEscaped());
    m_browser->setHtml(
        QStringLiteral("<h3>Руководство пользователя не найдено</h3><p>Файл guide.md искали здесь:</p>"
                       "<ul>%1</ul>")
            .arg(looked));
}
