#include "toolkit/handlers.h"
#include "link/app_error.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

void RunHandler(Dialogs &dialogs, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const AppError &error) {
        dialogs.ShowError(error.message());
    } catch (const std::exception &) {
        dialogs.ShowError(QString());
    }
}

namespace
{
// Sees Enter before the edit does and lets it through.
class EnterFilter : public QObject
{
  public:
    EnterFilter(QObject *parent, Dialogs &dialogs, std::function<void()> handler)
        : QObject(parent), dialogs_(dialogs), handler_(std::move(handler))
    {
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                RunHandler(dialogs_, handler_);
        }
        return false;
    }

  private:
    Dialogs &dialogs_;
    std::function<void()> handler_;
};
} // namespace

void OnEnterKey(QLineEdit *edit, Dialogs &dialogs, std::function<void()> handler)
{
    edit->installEventFilter(new EnterFilter(edit, dialogs, std::move(handler)));
}

void OnChange(QLineEdit *edit, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [&dialogs, handler = std::move(handler)] { RunHandler(dialogs, handler); });
}

void OnChecked(QRadioButton *button, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(button, &QRadioButton::toggled, button,
                     [&dialogs, handler = std::move(handler)](bool checked) {
                         if (checked)
                             RunHandler(dialogs, handler);
                     });
}

void OnClick(QAbstractButton *button, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&dialogs, handler = std::move(handler)] { RunHandler(dialogs, handler); });
}

void OnToggled(QAbstractButton *box, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [&dialogs, handler = std::move(handler)] { RunHandler(dialogs, handler); });
}
