#pragma once
#include <QObject>

class DeviceLink;

// While a connection is open: the wait cursor, windows that keep repainting, and no user input
// taken (it is dropped, not queued), so handlers never overlap. A message box shown during the
// connection still takes its own input.
class BusyIndicator : public QObject
{
  public:
    explicit BusyIndicator(DeviceLink &link, QObject *parent = nullptr);
    ~BusyIndicator() override;
    bool busy() const { return busy_; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setBusy(bool busy);
    DeviceLink &link_;
    bool busy_ = false;
};
