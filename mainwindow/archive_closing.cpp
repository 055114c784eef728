#include "tform2.h"
#include "toolkit/handlers.h"

void TForm2::connectArchiveClosing() {}
std::optional<ResultCode> TForm2::SubmitAdminPassword(const QString &) { return std::nullopt; }
void TForm2::BitBtn10Click() {}
void TForm2::Edit23Change() {}
void TForm2::Edit23KeyPress() {}
