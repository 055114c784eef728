/*
 * Shows the Markdown user guide in a dialog with search, section links and back and forward steps.
 * The constructor loads the file, then names the headings, then fits the pictures; the first step
 * must come first because the other two edit the loaded document. followLink scrolls to those
 * heading names and records the place it left, and returnTo moves places between the two history
 * lists. Resizes of the text area reach fitPictures through the event filter. findGuide gives a
 * path to open, and when there is no file the dialog lists where it looked.
 */
#include "mainwindow/guide_viewer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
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
    // Letters are judged by Unicode, so Cyrillic stays. Each space gives its own hyphen and runs
    // are not merged: «Вход / выход» becomes «вход--выход», since the slash drops out between two
    // spaces.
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
        // Level 0 is an ordinary paragraph. An empty heading has no characters that could carry
        // the anchor.
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // The format holds nothing but the anchor properties, so merging it over the selected
        // heading leaves the font and size as they were.
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({headingAnchor(block.text())});
        cursor.mergeCharFormat(format);
    }
}
} // namespace

void GuideViewer::followLink(const QUrl &link)
{
    // A link into the guide may be a bare #section or the guide's own address with #section added.
    // Comparing both sides without the fragment recognises either form.
    const QUrl page = m_browser->source().adjusted(QUrl::RemoveFragment);
    if (link.hasFragment() &&
        (link.adjusted(QUrl::RemoveFragment).isEmpty() || link.adjusted(QUrl::RemoveFragment) == page)) {
        // The place is saved before the scroll moves it. A new jump also drops the forward places,
        // which belonged to the path just left.
        m_backPlaces << m_browser->verticalScrollBar()->value();
        m_forwardPlaces.clear();
        // fragment() gives Cyrillic letters decoded even if the link had them percent-encoded,
        // which is the form headingAnchor produces.
        m_browser->scrollToAnchor(link.fragment());
        updateHistoryButtons();
        return;
    }
    // Web and mail links go to the system's own programs. A link with another scheme, or with
    // none, does nothing.
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        QDesktopServices::openUrl(link);
}

// Back and forward are one move with the lists swapped, so each step can be undone by the other.
void GuideViewer::back()
{
    returnTo(m_backPlaces, m_forwardPlaces);
}

void GuideViewer::forward()
{
    returnTo(m_forwardPlaces, m_backPlaces);
}

// Scrolls to the last place of `from`, keeping the place left in `other` to come back to.
void GuideViewer::returnTo(QList<int> &from, QList<int> &other)
{
    // The keyboard shortcuts call back() and forward() directly, without regard to the disabled
    // buttons, and takeLast() must not be called on an empty list.
    if (from.isEmpty())
        return;
    QScrollBar *scroll = m_browser->verticalScrollBar();
    // With 120 as the last back place and the view at 900, going back scrolls to 120 and leaves
    // 900 for forward. The places are scroll bar values, not sections.
    other << scroll->value();
    scroll->setValue(from.takeLast());
    updateHistoryButtons();
}

void GuideViewer::updateHistoryButtons()
{
    m_back->setEnabled(!m_backPlaces.isEmpty());
    m_forward->setEnabled(!m_forwardPlaces.isEmpty());
}

bool GuideViewer::findNext()
{
    const QString text = m_search->text();
    // Empty text counts as not found; the constructor's find handler tells the two apart before it
    // shows a message.
    if (text.isEmpty())
        return false;
    // A match becomes the browser's selection and the search starts from the cursor, so repeated
    // calls step through the text.
    if (m_browser->find(text))
        return true;
    // From the top once more: the text may be above the cursor.
    QTextCursor top = m_browser->textCursor();
    // textCursor() returns a copy, so moving it has no effect until it is set back. If the second
    // search fails as well, the cursor stays at the top.
    top.movePosition(QTextCursor::Start);
    m_browser->setTextCursor(top);
    return m_browser->find(text);
}

void GuideViewer::fitPictures()
{
    // A picture made smaller may take the scroll bar away and widen the view again: that
    // change is fitted once this one is done.
    if (m_fitting) {
        // Reached when a picture change resizes the viewport and the event filter calls in again.
        // The flag hands the work to the running loop instead of editing the document from inside
        // another edit.
        m_refit = true;
        return;
    }
    m_fitting = true;
    do {
        // Cleared before the pass, so a request that arrives during it brings another round.
        m_refit = false;
        fitPicturesOnce();
    } while (m_refit);
    m_fitting = false;
}

void GuideViewer::fitPicturesOnce()
{
    QTextDocument *document = m_browser->document();
    // The text's width, inside the document's margins, with room for the scroll bar that the
    // guide, longer than any window, shows once it is laid out.
    int width = m_browser->viewport()->width() - int(2 * document->documentMargin()) - 4;
    // This makes the width the same with or without the bar. With a margin of 4 and a bar of 16, a
    // viewport of 880 without the bar gives 880 - 8 - 4 - 16 = 852, and the 864 left beside a
    // visible bar gives 864 - 8 - 4 = 852.
    if (!m_browser->verticalScrollBar()->isVisible())
        width -= m_browser->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_browser);
    // The equal width is what ends the loop in fitPictures: a repeat that finds nothing new
    // changes nothing and asks for no further pass.
    if (width <= 0 || width == m_fittedWidth)
        return;
    m_fittedWidth = width;
    // Resizing pictures lays the text out again, so the scroll position is kept here and put back
    // after the loop.
    const int scroll = m_browser->verticalScrollBar()->value();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            // The picture's own size is remembered because the width in the format is the one last
            // shown: after shrinking, it could not tell how far the picture may grow again. It
            // also saves loading the file on each resize.
            QSize own = m_pictureSizes.value(picture.name());
            if (!own.isValid()) {
                // The resource may come as a ready image or as the file's bytes, and both are
                // accepted. A picture that can't be read keeps its format and is not remembered,
                // so the next pass tries it again.
                const QVariant data =
                    m_browser->loadResource(QTextDocument::ImageResource, QUrl(picture.name()));
                const QImage image = data.typeId() == QMetaType::QImage
                                         ? data.value<QImage>()
                                         : QImage::fromData(data.toByteArray());
                if (image.isNull())
                    continue;
                own = image.size();
                m_pictureSizes.insert(picture.name(), own);
            }
            // Pictures are shrunk but not enlarged: at a width of 800, one of 1600 by 900 is shown
            // as 800 by 450, and one 400 wide stays at 400. The height is worked out from the own
            // size, so repeated resizing does not distort it.
            const qreal shown = std::min<qreal>(own.width(), width);
            if (qFuzzyCompare(picture.width(), shown))
                continue;
            picture.setWidth(shown);
            picture.setHeight(shown * own.height() / own.width());
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
    m_browser->verticalScrollBar()->setValue(scroll);
}

bool GuideViewer::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the viewport rather than the dialog, since it is the viewport's width that limits a
    // picture. The event is not consumed here but passed on to QDialog.
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize)
        fitPictures();
    return QDialog::eventFilter(watched, event);
}

// The order is the order of preference: findGuide takes the first that is a file, so a guide
// installed beside the program goes before the one in the source folder.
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
    : QDialog(parent), m_browser(new QTextBrowser), m_search(new QLineEdit),
      m_back(new QPushButton(QStringLiteral("← Назад"))),
      m_forward(new QPushButton(QStringLiteral("Вперёд →")))
{
    setWindowTitle(QStringLiteral("Руководство пользователя"));
    resize(900, 700);
    m_browser->setObjectName(QStringLiteral("guideText"));
    m_browser->setAccessibleName(windowTitle());
    // The browser's own following of a link loads the guide afresh, which drops the headings'
    // anchors: a link within the guide scrolls to its section here, on a click or on Enter.
    m_browser->setOpenLinks(false);
    // Installed before the guide is loaded, so resizes from the first showing onwards refit the
    // pictures.
    m_browser->viewport()->installEventFilter(this);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &GuideViewer::followLink);

    m_back->setObjectName(QStringLiteral("guideBack"));
    m_back->setToolTip(QStringLiteral("Назад (Alt+←)"));
    m_forward->setObjectName(QStringLiteral("guideForward"));
    m_forward->setToolTip(QStringLiteral("Вперёд (Alt+→)"));
    connect(m_back, &QPushButton::clicked, this, &GuideViewer::back);
    connect(m_forward, &QPushButton::clicked, this, &GuideViewer::forward);
    connect(new QShortcut(QKeySequence::Back, this), &QShortcut::activated, this, &GuideViewer::back);
    connect(new QShortcut(QKeySequence::Forward, this), &QShortcut::activated, this, &GuideViewer::forward);
    updateHistoryButtons();

    m_search->setObjectName(QStringLiteral("guideSearch"));
    m_search->setPlaceholderText(QStringLiteral("Поиск (Ctrl+F)"));
    m_search->setAccessibleName(QStringLiteral("Поиск в руководстве"));
    m_search->setClearButtonEnabled(true);
    auto *notFound = new QLabel;
    notFound->setObjectName(QStringLiteral("guideNotFound"));
    notFound->setTextFormat(Qt::PlainText);
    auto *findButton = new QPushButton(QStringLiteral("Найти далее"));
    // Push buttons in a QDialog are auto-default, and Enter in the search field would press one of
    // them as well as search. It is turned off for every button here, Close included.
    findButton->setAutoDefault(false);
    const auto find = [this, notFound] {
        // findNext() stands first so that the search runs each time. An empty field then clears
        // the message instead of reporting a miss.
        notFound->setText(findNext() || m_search->text().isEmpty() ? QString()
                                                                   : QStringLiteral("Не найдено"));
    };
    connect(m_search, &QLineEdit::returnPressed, this, find);
    connect(findButton, &QPushButton::clicked, this, find);
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, find);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    for (QPushButton *button : {m_back, m_forward})
        button->setAutoDefault(false);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addStretch();
    bar->addWidget(notFound);
    bar->addWidget(m_search, 1);
    bar->addWidget(findButton);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);

    if (!guidePath.isEmpty() && QFileInfo(guidePath).isFile()) {
        // As a source, the guide's pictures resolve against its own folder (images/*.png).
        m_browser->setSource(QUrl::fromLocalFile(guidePath), QTextDocument::MarkdownResource);
        nameHeadings(m_browser->document());
        fitPictures();
        return;
    }
    QString looked;
    // A path given by the caller is listed alone; without one, all the candidates are. Each is
    // cleaned of ".." for reading and escaped, because it goes into HTML.
    const QStringList places = guidePath.isEmpty() ? guideCandidates() : QStringList{guidePath};
    for (const QString &candidate : places)
        looked += QStringLiteral("<li>%1</li>")
                      .arg(QDir::toNativeSeparators(QDir::cleanPath(candidate)).toHtmlEscaped());
    m_browser->setHtml(
        QStringLiteral("<h3>Руководство пользователя не найдено</h3><p>Файл guide.md искали здесь:</p>"
                       "<ul>%1</ul>")
            .arg(looked));
}
