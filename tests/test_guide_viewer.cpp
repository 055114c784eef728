/*
 * Runs the guide window against the real docs/guide.md of the source tree, so an edit to the
 * guide's text can fail these tests as easily as a change to the viewer. One group walks the
 * loaded document block by block and fragment by fragment to check pictures, links and anchors.
 * Another shows the window and drives it by mouse, keys and buttons, judging the result by the
 * scroll bar and the text cursor. The last test leaves the window out and passes the guide's
 * sample numbers to the helpers of toolkit/inputs.h.
 */
#include "mainwindow/guide_viewer.h"
#include "toolkit/inputs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// _data slot that shares its name. Tests that need a window build their own viewer, so scroll
// position and history do not carry over.
class TestGuideViewer : public QObject
{
    Q_OBJECT
  private slots:
    void guideIsFoundInTheSourceTree();
    void picturesLoadAndContentsLinksLand();
    void missingGuideSaysWhereItLooked();
    void contentsLinkFollowsOnClickAndEnter_data();
    void contentsLinkFollowsOnClickAndEnter();
    void backForwardAndSearch();
    void picturesFitTheWindow();
    void sampleValuesPassTheConsolesChecks();
};

void TestGuideViewer::guideIsFoundInTheSourceTree()
{
    // canonicalFilePath() resolves symbolic links and dots, so findGuide() must return the path in
    // that same form for the strings to match.
    QCOMPARE(findGuide(), QFileInfo(QStringLiteral(FIN_SOURCE_DIR "/docs/guide.md")).canonicalFilePath());
}

void TestGuideViewer::picturesLoadAndContentsLinksLand()
{
    GuideViewer viewer;
    QTextBrowser *browser = viewer.browser();
    QStringList images, links, anchors;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                images << format.toImageFormat().name();
            // The leading # is dropped so that a target compares directly with the anchor names,
            // which are stored without it.
            if (format.anchorHref().startsWith(QLatin1Char('#')))
                links << format.anchorHref().mid(1);
            anchors << format.anchorNames();
        }
    }

    QFile guide(QStringLiteral(FIN_SOURCE_DIR "/docs/guide.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    // Each "![" in the raw Markdown is counted as one picture. Writing those two characters in the
    // guide for another purpose, say in a code sample, would upset the count.
    QCOMPARE(images.size(), guide.readAll().count("!["));
    for (const QString &image : images) {
        // Loads by the name kept in the document, the same request the browser makes when it
        // draws, so a wrong relative path shows up here with the picture's name.
        const QVariant picture = browser->loadResource(QTextDocument::ImageResource, QUrl(image));
        QVERIFY2(picture.isValid() && !picture.toByteArray().isEmpty(), qPrintable(image));
    }
    QVERIFY(!links.isEmpty());
    for (const QString &link : links)
        QVERIFY2(anchors.contains(link), qPrintable(link));
}

void TestGuideViewer::missingGuideSaysWhereItLooked()
{
    GuideViewer viewer(nullptr, QStringLiteral("/nowhere/docs/guide.md"));
    const QString text = viewer.browser()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("не найдено")) &&
                 text.contains(QStringLiteral("/nowhere/docs/guide.md")),
             qPrintable(text));
}

void TestGuideViewer::contentsLinkFollowsOnClickAndEnter_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("click") << false;
    QTest::newRow("Tab, then Enter") << true;
}

// A contents link far enough down the guide: following it scrolls the view to its section.
void TestGuideViewer::contentsLinkFollowsOnClickAndEnter()
{
    QFETCH(bool, byKeyboard);
    GuideViewer viewer;
    viewer.resize(900, 700);
    viewer.show();
    // cursorRect() and the viewport's height mean something only once the window is laid out, so
    // the links are measured after it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTextBrowser *browser = viewer.browser();
    browser->setFocus();
    QScrollBar *scroll = browser->verticalScrollBar();
    // The view has to start at the top, since the final check takes any value above 0 as proof
    // that the link was followed.
    QCOMPARE(scroll->value(), 0);

    // The last contents link on the first screen.
    QTextCursor link;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref().startsWith(QLatin1Char('#')) &&
                browser->cursorRect(QTextCursor(block)).bottom() < browser->viewport()->height()) {
                // Each match overwrites the one before, so the last link whose block starts and
                // fits its first line above the viewport's bottom edge is kept.
                link = QTextCursor(browser->document());
                // One past the start puts the cursor inside the link's text. For a link at 120 to
                // 130 it stands at 121: a selection ending at 120 is still an earlier link, while
                // one ending at 130 stops the Tab loop below.
                link.setPosition(it.fragment().position() + 1);
            }
    QVERIFY(!link.isNull());

    if (byKeyboard) {
        // Tab walks the links from the top; the last one on the screen is reached in order.
        int tabs = 0;
        // The limit of 200 ends the loop if Tab never gets as far as the link.
        while (browser->textCursor().selectionEnd() < link.position() && tabs++ < 200)
            QTest::keyClick(browser, Qt::Key_Tab);
        QVERIFY(browser->textCursor().hasSelection());
        QVERIFY(browser->textCursor().selectedText().size() > 1);
        QTest::keyClick(browser, Qt::Key_Return);
    } else {
        const QRect at = browser->cursorRect(link);
        // The click goes to the viewport because cursorRect() answers in viewport coordinates.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at.center());
    }
    QTRY_VERIFY(scroll->value() > 0);
    QVERIFY(viewer.isVisible()); // the link stays in the guide, the window open
}

// After a contents link, «Назад» returns to where the reader was and «Вперёд» to the section;
// Ctrl+F reaches the search field and Enter in it finds the text, from the top again at the end.
void TestGuideViewer::backForwardAndSearch()
{
    GuideViewer viewer;
    viewer.resize(900, 700);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTextBrowser *browser = viewer.browser();
    QScrollBar *scroll = browser->verticalScrollBar();
    QVERIFY(!viewer.backButton()->isEnabled());
    QVERIFY(!viewer.forwardButton()->isEnabled());

    QString lastLink;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref().startsWith(QLatin1Char('#')))
                lastLink = it.fragment().charFormat().anchorHref();
    QVERIFY(!lastLink.isEmpty());
    // Emitting the signal stands in for a click on a link that may be off screen. The slots run
    // before emit returns, so the scroll value read next is already the section's.
    emit browser->anchorClicked(QUrl(lastLink));
    const int section = scroll->value();
    QVERIFY(section > 0);
    QVERIFY(viewer.backButton()->isEnabled());
    viewer.backButton()->click();
    QCOMPARE(scroll->value(), 0);
    QVERIFY(viewer.forwardButton()->isEnabled());
    viewer.forwardButton()->click();
    QCOMPARE(scroll->value(), section);

    // Focus is put in the text first, so the shortcut is proved to work from where the reader is
    // and not just from the field.
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), viewer.searchField());
    viewer.searchField()->setText(QStringLiteral("зимнее время"));
    QTest::keyClick(viewer.searchField(), Qt::Key_Return);
    const int first = browser->textCursor().selectionStart();
    QCOMPARE(browser->textCursor().selectedText().toLower(), QStringLiteral("зимнее время"));
    // Past the last occurrence the search starts from the top again.
    int found = first, presses = 0;
    // With matches at 100, 400 and 900 the presses give 400, 900, then 100, which is not above the
    // first and ends the loop. A single match ends it after one press, and 200 presses is the
    // limit if the search never comes round.
    do {
        QTest::keyClick(viewer.searchField(), Qt::Key_Return);
        found = browser->textCursor().selectionStart();
    } while (found > first && ++presses < 200);
    QCOMPARE(found, first);
}

void TestGuideViewer::picturesFitTheWindow()
{
    GuideViewer viewer;
    viewer.resize(500, 600);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTextBrowser *browser = viewer.browser();
    // A maximum of 0 means nothing is wider than the view. It is retried because the layout may
    // settle after the window is exposed.
    QTRY_VERIFY(browser->horizontalScrollBar()->maximum() == 0);
    int pictures = 0;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                ++pictures;
                const QTextImageFormat picture = it.fragment().charFormat().toImageFormat();
                QVERIFY2(picture.width() <= browser->viewport()->width(), qPrintable(picture.name()));
            }
    // Without this, a document with no pictures would pass the loop above untested.
    QVERIFY(pictures > 0);
}

// The values the guide gives as examples are ones the console takes: the registration number
// and the INN (whose check digits pass), their grouping in the question, an EKLZ report date.
void TestGuideViewer::sampleValuesPassTheConsolesChecks()
{
    QFile file(QStringLiteral(FIN_SOURCE_DIR "/docs/guide.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Matches digits alone between backticks, so a sample written with spaces or dots is not
    // picked up.
    const QRegularExpression sample(QStringLiteral("`(\\d+)`"));
    QString number, inn, date;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A sample is named on its line or the line before it.
        const QString context = (i > 0 ? lines[i - 1] : QString()) + u' ' + lines[i];
        for (const QRegularExpressionMatch &m : sample.globalMatch(lines[i])) {
            const QString value = m.captured(1);
            // The INN must have its word on the same line and be 12 digits long; the other two may
            // be named a line earlier. If several samples fit a name, the last one is checked.
            if (lines[i].contains(QStringLiteral("ИНН")) && value.size() == 12)
                inn = value;
            else if (context.contains(QStringLiteral("Регистрационный номер")))
                number = value;
            else if (context.contains(QStringLiteral("ДДММГГ")))
                date = value;
        }
    }
    // A sample that was not found leaves its string empty and fails on size here.
    QCOMPARE(number.size(), 12);
    QCOMPARE(inn.size(), 12);
    QVERIFY2(InnCheckDigitsValid(inn), qPrintable(inn));
    const QString grouped = GroupedDigits(number);
    // Joining the lines with spaces lets a quoted number match even where the guide wraps it
    // between groups. For 000000012345 the text looked for is «0000 0001 2345».
    QVERIFY2(lines.join(u' ').contains(u'«' + grouped + u'»'), qPrintable(grouped));
    QCOMPARE(date.size(), 6);
    QVERIFY2(QDate::fromString(date, QStringLiteral("ddMMyy")).isValid(), qPrintable(date));
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestGuideViewer)
#include "test_guide_viewer.moc"
