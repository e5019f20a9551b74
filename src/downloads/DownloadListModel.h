#pragma once

#include "downloads/Unit_LocalDownloadInfo.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

class TDownloadSystem;

// What one row of the download list shows; the nine texts are the nine columns.
struct rNode {
    TLocalDownloadinfo* LDI = nullptr; // not owned
    QString FileName;
    QString Status; // while a retry is pending, followed by " (" seconds left ")"
    QString Completed;
    QString Total;
    QString TimeLeft;
    QString kbps;
    QString TimeAdded;
    QString SavePath; // ends with "/"
    QString Description;
    int IconIndex = 0;     // the file type's icon; 0 or less until looked up
    int ExeIconIndex = -1; // a program's own icon in the list's private image list
};

// The node chosen in the category tree; it decides which records the list shows.
struct TListView {
    enum Kind {
        Unselected, // the tree has at most one node: every record is shown
        All,
        Categories,
        Category,    // Text: the category's name
        Status,
        StatusChild, // Text: the translated status ("Downloading", "Paused", ...)
        History,
        HistoryChild // Text: "24 Hours", "7 Days" or "30 Days" (translated)
    };
    Kind kind = Unselected;
    QString Text;
};

// The rows of the main window's download list. The window only displays this model; the
// download system keeps it in step with the records.
class TDownloadListModel : public QAbstractTableModel {
public:
    enum Column {
        ColFileName,
        ColStatus,
        ColCompleted,
        ColTotal,
        ColTimeLeft,
        ColKbps,
        ColTimeAdded,
        ColSavePath,
        ColDescription,
        ColumnCount
    };
    enum Role {
        RecordRole = Qt::UserRole, // the row's TLocalDownloadinfo*, as a pointer
        ImageIndexRole,            // the record's status icon number, which picks its colour
        IconIndexRole,
        ExeIconIndexRole
    };

    explicit TDownloadListModel(TDownloadSystem& system, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Column -1 removes the sort column (the rows keep their order).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int SortColumn() const { return SortColumn_; }
    // The sort stored in the options (a column out of range sorts by file name).
    struct TStoredSort {
        int column;
        Qt::SortOrder order;
    };
    static TStoredSort StoredSort();
    Qt::SortOrder SortOrder() const { return Order_; }

    // Icon look-ups of the window: the file type's icon in the system image list, and a
    // program file's own icon added to the list's private image list (-1 when it has none).
    // Without them rows keep IconIndex 0 and ExeIconIndex -1.
    std::function<int(const QString& fileName)> GetSystemIconIndex;
    std::function<int(const QString& path)> GetExeIcon;

    void SetNodeData(rNode& Data, TLocalDownloadinfo* LDI) const;
    // One row per record of the list, in list order, then sorted.
    void PopulateGrid(const TLDIList& LDIList);
    // Brings the record's row in step with it, adding or deleting the row as the view
    // decides; true when the record had a row.
    bool UpdateRow(TLocalDownloadinfo* ldi);
    int AssociatedRow(const TLocalDownloadinfo* LocalDownloadInfo) const; // -1: none
    // Inserts one row at its sorted place.
    void AddRow(TLocalDownloadinfo* record);
    bool RowBelongsToView(const TLocalDownloadinfo* record) const;
    const rNode& Node(int row) const { return Rows_[size_t(row)]; }
    // The records of the selected rows, in row order.
    TLDIList GetSelectedFromList(const QModelIndexList& selected) const;

    // The views; each fills the rows from its own list of records.
    void ShowAll();
    void ShowStatus(const QString& Status);
    void ShowAllStatus();
    void ShowCategory(const QString& strCategory);
    void ShowAllCategory();
    void ShowHistory(const QString& History);
    // Notes the node chosen in the category tree and shows its view.
    void SelectView(const TListView& view);
    const TListView& View() const { return View_; }

    // The list's comparison for a column, in ascending order: negative, 0 or positive.
    int Compare(const rNode& a, const rNode& b, int column) const;

private:
    qint64 CompletedBytes(const rNode& node) const;
    bool Before(const rNode& a, const rNode& b) const;

    TDownloadSystem& System_;
    std::vector<rNode> Rows_;
    TListView View_;
    int SortColumn_ = 0;
    Qt::SortOrder Order_ = Qt::AscendingOrder;
};
