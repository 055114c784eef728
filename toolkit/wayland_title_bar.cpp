#include "toolkit/wayland_title_bar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace
{
// Room around the title and the button, in pixels.
constexpr int Padding = 6;

class OwnTitleBar : public QWidget
{
  public:
    explicit OwnTitleBar(QWidget *window) : QWidget(window), window_(window)
    {
        setObjectName(QStringLiteral("OwnTitleBar"));
        setFocusPolicy(Qt::NoFocus); // the window's Tab order stays as it is
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);

        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("OwnTitleBarClose"));
        close_->setFocusPolicy(Qt::NoFocus);
        close_->setAutoRaise(true);
        close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, close_));
        close_->setToolTip(QStringLiteral("Закрыть"));
        close_->setAccessibleName(QStringLiteral("Закрыть"));
        // As the close box: the window's close event runs and may keep it open.
        connect(close_, &QToolButton::clicked, window, [window] { window->close(); });
        connect(window, &QWidget::windowTitleChanged, this, qOverload<>(&QWidget::update));

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(Padding, 2, 2, 2);
        layout->addStretch();
        layout->addWidget(close_);
        setFixedHeight(qMax(layout->sizeHint().height(), fontMetrics().height() + 2 * Padding));

        // The window's layout keeps its content below the bar, and the window grows by it.
        QMargins margins = window->contentsMargins();
        margins.setTop(margins.top() + height());
        window->setContentsMargins(margins);
        setGeometry(0, 0, window->width(), height());
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Resize)
            setGeometry(0, 0, window_->width(), height());
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        // A shade off the window's own colour, as the theme is light or dark.
        const QColor background = colours.color(QPalette::Window);
        painter.fillRect(rect(),
                         background.lightness() > 128 ? background.darker(110) : background.lighter(150));
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);

        const QRect titleRect(Padding, 0, close_->x() - 2 * Padding, height() - 1);
        painter.setPen(colours.color(QPalette::WindowText));
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(window_->windowTitle(), Qt::ElideRight, titleRect.width()));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        QWindow *handle = window_->windowHandle();
        if (event->button() != Qt::LeftButton || !handle) {
            QWidget::mousePressEvent(event);
            return;
        }
        handle->startSystemMove(); // the compositor moves it while the button is held
        event->accept();
    }

  private:
    QWidget *window_;
    QToolButton *close_;
};
} // namespace

void AddOwnTitleBarOnWayland(QWidget *window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    // Only the window's type stays: Qt puts its decoration back for any button hint.
    window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    new OwnTitleBar(window);
}
