#include "assetdb/pym_task.h"

void PymTaskThread::RunInline(PymTask& task) {
    task_ = &task;
    Run();
}
