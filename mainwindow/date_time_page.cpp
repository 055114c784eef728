#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectDateTimePage() {}
void TForm2::ReadDateTime() {}
void TForm2::CheckDateTimeInputs() {}
void TForm2::BitBtn9Click() {}
void TForm2::Edit25KeyPress() {}
void TForm2::TabSheet4Show() {}
