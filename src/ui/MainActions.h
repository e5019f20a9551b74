#pragma once

class QAction;
class QMenu;
class QToolBar;

// The actions of the main window's menus, toolbar and pop-up menus, and the menus that
// hold them. The main window makes them; windows that offer the same commands (the tray
// menu, the download basket) reach them through TForm_Main::Actions.
struct TMainActions {
    QAction *Options1 = nullptr, *CheckForNewVersion1 = nullptr, *UpgradePro1 = nullptr,
            *ViewServerStatistics1 = nullptr, *ClearStatistics1 = nullptr, *Exit1 = nullptr;
    QAction *AddCategory1 = nullptr, *EditCategory1 = nullptr, *DeleteCategory1 = nullptr;
    QAction *AddUrl1 = nullptr, *Pause1 = nullptr, *Resume1 = nullptr, *Schedule1 = nullptr,
            *Delete1 = nullptr, *Redownload1 = nullptr, *DeleteAll1 = nullptr,
            *PauseAll1 = nullptr, *ResumeAll1 = nullptr, *ClearDone1 = nullptr,
            *Extract1 = nullptr, *ExtractInstall1 = nullptr, *ViewAsText1 = nullptr,
            *Properties1 = nullptr;
    QAction *ViewButtons1 = nullptr, *ViewCategories1 = nullptr, *DownloadBasket1 = nullptr;
    QAction *Help1 = nullptr, *BugReports1 = nullptr, *Suggestions1 = nullptr,
            *TellAFriend1 = nullptr, *UpgradePro2 = nullptr, *About1 = nullptr;
    QAction *SpeedButton_Add = nullptr, *SpeedButton_Delete = nullptr,
            *SpeedButton_Pause = nullptr, *SpeedButton_Resume = nullptr,
            *SpeedButton_Schedule = nullptr, *SpeedButton_HangUp = nullptr,
            *SpeedButton_Options = nullptr, *SpeedButton_Small = nullptr,
            *SpeedButton_Large = nullptr;
    QMenu *Columns1 = nullptr, *PopupMenu_List = nullptr, *PopupMenu_Tree = nullptr,
          *PopupMenu_Tray = nullptr;
    QToolBar* Panel_SpeedButtons = nullptr;
};
