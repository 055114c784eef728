#include "toolkit/handlers.h"
#include "link/app_error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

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
    EnterFilter(QObject *parent, const QAbstractButton *button, Dialogs &dialogs,
                std::function<void()> handler)
        : QObject(parent), button_(button), dialogs_(dialogs), handler_(std::move(handler))
    {
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button_ && button_->isEnabled())
                RunWithFocusKept(dialogs_, handler_);
        }
        return false;
    }

  private:
    QPointer<const QAbstractButton> button_;
    Dialogs &dialogs_;
    std::function<void()> handler_;
};
} // namespace

void RunWithFocusKept(Dialogs &dialogs, const std::function<void()> &handler)
{
    const QPointer<QWidget> focused = QApplication::focusWidget();
    RunHandler(dialogs, handler);
    // A button that disables itself while it works hands the focus to the next one in the tab
    // order (in the main window, «Закрыть»); give it back where the user left it.
    if (focused && focused->isVisible() && focused->isEnabled() && QApplication::focusWidget() != focused)
        focused->setFocus(Qt::OtherFocusReason);
}

void OnEnterKey(QLineEdit *edit, const QAbstractButton *button, Dialogs &dialogs,
                std::function<void()> handler)
{
    edit->installEventFilter(new EnterFilter(edit, button, dialogs, std::move(handler)));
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

namespace
{
// A click that arrives while a button's handler runs is dropped, as the busy indicator drops the
// mouse's: a press through the accessibility bus clicks the button from code, past the indicator,
// whenever the running handler lets the window answer (between two reads of a walk).
bool clickHandlerRunning = false;
} // namespace

void OnClick(QAbstractButton *button, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [&dialogs, handler = std::move(handler)] {
        if (clickHandlerRunning)
            return;
        clickHandlerRunning = true;
        const auto done = qScopeGuard([] { clickHandlerRunning = false; });
        RunWithFocusKept(dialogs, handler);
    });
}

void OnToggled(QAbstractButton *box, Dialogs &dialogs, std::function<void()> handler)
{
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [&dialogs, handler = std::move(handler)] { RunHandler(dialogs, handler); });
}

void ShowWhole(QLineEdit *edit, const QString &text)
{
    static const char DesignLength[] = "designMaxLength";
    if (!edit->property(DesignLength).isValid()) {
        edit->setProperty(DesignLength, edit->maxLength());
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
            const int design = edit->property(DesignLength).toInt();
            if (edit->text().size() <= design)
                edit->setMaxLength(design);
        });
    }
    const int limit = std::max(edit->property(DesignLength).toInt(), static_cast<int>(text.size()));
    // Widened before a longer text, narrowed after a shorter one: the text is never cut, and the
    // change handler runs once, for the new text.
    if (limit > edit->maxLength())
        edit->setMaxLength(limit);
    edit->setText(text);
    edit->setMaxLength(limit);
}
