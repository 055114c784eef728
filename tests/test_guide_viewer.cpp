#include "record/guide_viewer.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

class TestGuideViewer : public QObject
{
    Q_OBJECT
  private slots:
    void guideIsFoundInTheSourceTree();
    void picturesLoadAndContentsLinksLand();
    void missingGuideSaysWhereItLooked();
    void contentsLinkFollowsOnClickAndEnter_data();
    void contentsLinkFollowsOnClickAndEnter();
};

void TestGuideViewer::guideIsFoundInTheSourceTree()
{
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
            if (format.anchorHref().startsWith(QLatin1Char('#')))
                links << format.anchorHref().mid(1);
            anchors << format.anchorNames();
        }
    }

    QFile guide(QStringLiteral(FIN_SOURCE_DIR "/docs/guide.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    QCOMPARE(images.size(), guide.readAll().count("!["));
    for (const QString &image : images) {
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
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTextBrowser *browser = viewer.browser();
    browser->setFocus();
    QScrollBar *scroll = browser->verticalScrollBar();
    QCOMPARE(scroll->value(), 0);

    // The last contents link on the first screen.
    QTextCursor link;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref().startsWith(QLatin1Char('#')) &&
                browser->cursorRect(QTextCursor(block)).bottom() < browser->viewport()->height()) {
                link = QTextCursor(browser->document());
                link.setPosition(it.fragment().position() + 1);
            }
    QVERIFY(!link.isNull());

    if (byKeyboard) {
        // Tab walks the links from the top; the last one on the screen is reached in order.
        int tabs = 0;
        while (browser->textCursor().selectionEnd() < link.position() && tabs++ < 200)
            QTest::keyClick(browser, Qt::Key_Tab);
        QVERIFY(browser->textCursor().hasSelection());
        QVERIFY(browser->textCursor().selectedText().size() > 1);
        QTest::keyClick(browser, Qt::Key_Return);
    } else {
        const QRect at = browser->cursorRect(link);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at.center());
    }
    QTRY_VERIFY(scroll->value() > 0);
    QVERIFY(viewer.isVisible()); // the link stays in the guide, the window open
}

QTEST_MAIN(TestGuideViewer)
#include "test_guide_viewer.moc"
