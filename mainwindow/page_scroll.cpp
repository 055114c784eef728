#include "page_setup.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>

namespace
{
class PageScrollArea : public QScrollArea
{
  public:
    using QScrollArea::QScrollArea;

    // The content's own size: QScrollArea's hint stops at 36 × 24 lines, which would have the
    // window open too small for a page that fits the screen.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
};
} // namespace

void ScrollPageContent(QWidget *tab)
{
    auto *scroll = new PageScrollArea(tab);
    scroll->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the page's fields, not to the area round them
    auto *content = new QWidget;
    content->setObjectName(tab->objectName() + QStringLiteral("Content"));
    scroll->setWidget(content);
    // The designed layout moves to the content with every widget in it. The content is in the
    // window already, so the focus chain (the designed tab order) stays as it was.
    content->setLayout(tab->layout());
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Tab, a mnemonic or a click moves the focus to a field below the fold: it is scrolled to.
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll, content](QWidget *, QWidget *now) {
        if (now && content->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
}

void ScrollIntoSight(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(parent)) {
            scroll->ensureWidgetVisible(widget);
            return;
        }
}
