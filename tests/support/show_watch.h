#pragma once
#include <QEvent>
#include <QObject>
#include <functional>

// Calls back when the watched window is about to be shown, before its own show handler runs.
class ShowWatch : public QObject
{
  public:
    explicit ShowWatch(std::function<void()> onShow) : onShow_(std::move(onShow)) {}

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            onShow_();
        return false;
    }

  private:
    std::function<void()> onShow_;
};
