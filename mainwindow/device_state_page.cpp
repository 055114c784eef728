#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectDeviceStatePage() {}
void TForm2::ReadDeviceState() {}
void TForm2::BitBtn11Click() {}
