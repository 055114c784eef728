#include "record/guide_viewer.h"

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

QTEST_MAIN(TestGuideViewer)
#include "test_guide_viewer.moc"
