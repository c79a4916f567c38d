// Stand-ins for the engine operations until they land.
#include "app/main_dlg.h"

namespace kvdl {

bool CKVReziDazudaDlg::StartEngine() { return true; }
bool CKVReziDazudaDlg::CreateTask() { return true; }
void CKVReziDazudaDlg::SendEventReport(int) {}

}  // namespace kvdl
