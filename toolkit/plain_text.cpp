#include "toolkit/plain_text.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace
{
class OneLineLabel : public QLabel
{
  public:
    using QLabel::QLabel;
    // Cut at the end rather than widen the window, whatever its size policy.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        QString line = text();
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                              fontMetrics().elidedText(line, Qt::ElideRight, area.width()), foregroundRole());
    }
};
} // namespace

QLabel *ElidingLabel(QWidget *parent)
{
    auto *label = new OneLineLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

QLabel *PlainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString LiteralRichText(const QString &text)
{
    // Qt takes a tooltip for rich text when it looks like markup: escaped inside <qt>, every
    // character shows as itself.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

void SetPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(text.isEmpty() ? QString() : LiteralRichText(text));
    // A reader takes a widget's tooltip as its description, markup and all: it gets the text.
    widget->setAccessibleDescription(text);
}

void ShowLabelsAsPlainText(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}
