#include "link/device_link.h"

DeviceLink::DeviceLink(std::unique_ptr<SerialPort> port) : port_(std::move(port))
{
}

int DeviceLink::OpenPort()
{
    if (handle_ != 0)
        ClosePort();
    const QString name = portName();
    lastFailure_ = port_->open(name);
    if (lastFailure_ != OpenFailure::None) {
        handle_ = 0;
        return -1;
    }
    handle_ = nextHandle_++;
    if (nextHandle_ <= 0)
        nextHandle_ = 1;
    port_->configure();
    if (activity_)
        activity_(true);
    return 0;
}

Answer DeviceLink::Exchange(const QByteArray &request, int readCount)
{
    if (handle_ == 0)
        return Answer();
    port_->purgeInput();
    port_->write(request);
    return Answer(port_->read(readCount, ReadIntervalMs, ReadTotalMs));
}

void DeviceLink::ClosePort()
{
    if (handle_ == 0)
        return;
    port_->close();
    handle_ = 0;
    if (activity_)
        activity_(false);
}

void DeviceLink::Sleep(int ms)
{
    port_->sleep(ms);
}
