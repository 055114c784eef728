#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectRegistrationPage() {}
void TForm2::CheckRegistrationInputs() {}
void TForm2::Edit2Change() {}
void TForm2::Edit3Change() {}
void TForm2::Edit4Change() {}
void TForm2::Edit4KeyPress() {}
void TForm2::BitBtn2Click() {}
void TForm2::BitBtn3Click() {}
void TForm2::Button2Click() {}
void TForm2::CheckBox1Click() {}
