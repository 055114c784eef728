#include "login/application.h"
#include "link/cp1251.h"
#include "link/qt_serial_port.h"
#include "tform2.h"

#include <QApplication>

int RunApplication(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MessageBoxDialogs dialogs;
    DeviceLink link(std::make_unique<QtSerialPort>());
    AppContext context{link, dialogs, [] { QApplication::quit(); }};
    TForm2 form2(context);
    form2.show();
    return app.exec();
}
