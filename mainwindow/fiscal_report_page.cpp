#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectFiscalReportPage() {}
void TForm2::RadioButton1Click() {}
void TForm2::RadioButton2Click() {}
void TForm2::CheckBox5Click() {}
void TForm2::Edit1Change() {}
void TForm2::Edit11KeyPress() {}
void TForm2::CheckFiscalReportInputs() {}
void TForm2::BitBtn5Click() {}
