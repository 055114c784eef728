#pragma once
#include <QObject>

class DeviceLink;
class QAbstractButton;
class QWidget;

// While a connection is open: the wait cursor, windows that keep repainting, and no user input
// taken (it is dropped, not queued), so handlers never overlap. A message box shown during the
// connection still takes its own input, and so does a stop button (AllowStop): a click on it
// and Esc in its window reach it, nothing else does.
class BusyIndicator : public QObject
{
  public:
    explicit BusyIndicator(DeviceLink &link, QObject *parent = nullptr);
    ~BusyIndicator() override;
    bool busy() const { return busy_; }

    // Marks the button that ends a long operation. It takes input while it is visible and
    // enabled; Esc in its window clicks it.
    static void AllowStop(QAbstractButton *button);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setBusy(bool busy);
    DeviceLink &link_;
    bool busy_ = false;
};
