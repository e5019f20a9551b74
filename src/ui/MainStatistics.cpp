// The server statistics commands of the File menu.
#include "foundation/Unit_Translator.h"
#include "mirrors/Unit_ServerStats.h"
#include "platform/ErrorReport.h"
#include "ui/MessageBoxes.h"
#include "ui/main.h"

// Two menu handlers work on the shared Statistics() object: one has it make its reports, the other
// empties it after a question. Both catch whatever is thrown and report it under their own
// procedure name, so no exception reaches the caller.
void TForm_Main::ViewServerStatistics1Click() {
    try {
        Statistics().MakeReports();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ViewServerStatistics1Click(Sender: TObject)");
    }
}

void TForm_Main::ClearStatistics1Click() {
    try {
        // Answering No or closing the box leaves the statistics as they were.
        if (ShowMessageBox(this,
                           Translate("Statistics are useful for determining which mirror sites "
                                     "to download from. Are you sure that you want to clear "
                                     "statistics?"),
                           TMessageKind::WarningQuestion))
            Statistics().Clear();
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.ClearStatistics1Click(Sender: TObject)");
    }
}
