#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectWinterTime() {}
void TForm2::BitBtn6Click() {}
void TForm2::Edit26Change() {}
void TForm2::Edit26KeyPress() {}
