#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectEklzReportPage() {}
void TForm2::RadioButton3Click() {}
void TForm2::RadioButton4Click() {}
void TForm2::RadioButton7Click() {}
void TForm2::RadioButton5Click() {}
void TForm2::RadioButton8Click() {}
void TForm2::RadioButton6Click() {}
void TForm2::CheckEklzReportInputs() {}
void TForm2::Edit57KeyPress() {}
void TForm2::BitBtn7Click() {}
void TForm2::BitBtn1Click() {}
