/*
 * Holds one row of prepared texts per shown record and serves them to the item views. SelectView
 * notes the chosen tree node and fills the rows through PopulateGrid; later changes come through
 * UpdateRow, which asks RowBelongsToView whether to refresh, add or remove a row. Both paths build
 * the texts in SetNodeData. Sizes are sorted by the numbers behind them, the other columns by
 * their texts. Rows point to records they do not own, so a row has to go before its record is
 * destroyed.
 */
#include "downloads/DownloadListModel.h"

#include "downloads/Downloads.h"
#include "downloads/Unit_Categories.h"
#include "engine/DMDownloader.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/DateTime.h"
#include "platform/ErrorReport.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {

// Letters compare without regard to case, as far as ASCII goes; every other character by
// its code.
int CompareText(const QString& a, const QString& b) {
    const auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "a" before "a.zip".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares instead of subtracting, because the difference of two 64-bit sizes may not fit an int.
template <typename T> int Sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

TDateTime AddedValue(const QString& text) {
    TDateTime value = 0;
    // A text that cannot be read as a date counts as 0, so such rows compare as equal.
    return TextToDateTime(text, value) ? value : 0;
}

} // namespace

// TDownloadSystem builds this model as its own member and passes itself while still under
// construction, so only the reference is stored here and nothing is called on it.
TDownloadListModel::TDownloadListModel(TDownloadSystem& system, QObject* parent)
    : QAbstractTableModel(parent), System_(system) {}

int TDownloadListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(Rows_.size());
}

int TDownloadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TDownloadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const rNode& node = Rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColFileName: return node.FileName;
        case ColStatus: return node.Status;
        case ColCompleted: return node.Completed;
        case ColTotal: return node.Total;
        case ColTimeLeft: return node.TimeLeft;
        case ColKbps: return node.kbps;
        case ColTimeAdded: return node.TimeAdded;
        case ColSavePath: return node.SavePath;
        case ColDescription: return node.Description;
        default: return {};
        }
    // Packed as void*, so a reader has to take out a void* and cast it back to
    // TLocalDownloadinfo*.
    case RecordRole: return QVariant::fromValue(static_cast<void*>(node.LDI));
    // Read from the record at each call, unlike the texts, which stay as SetNodeData last made
    // them.
    case ImageIndexRole: return int(node.LDI->ImageIndex);
    case IconIndexRole: return node.IconIndex;
    case ExeIconIndexRole: return node.ExeIconIndex;
    default: return {};
    }
}

QVariant TDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The order has to match the Column enum, since the section number indexes this array.
    static const char* const captions[ColumnCount] = {
        "File Name", "Status", "Completed", "Total", "Time Left",
        "kB/s", "Time Added", "Save Path", "Description"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return Translate(captions[section]);
}

void TDownloadListModel::SetNodeData(rNode& Data, TLocalDownloadinfo* LDI) const {
    const TVocabulary& v = Vocabulary();
    Data.LDI = LDI;
    const QFileInfo local(LDI->LocalFileName);
    Data.FileName = local.fileName();
    Data.TimeAdded = DateTimeToText(LDI->Created);
    Data.Status = LDI->Status;
    // The countdown goes into the row's text only; record->Status stays plain, so comparisons with
    // a vocabulary text still work during a retry.
    if (LDI->RetryTimer) Data.Status += " (" + QString::number(LDI->RetryCountdown) + ")";
    Data.Total = LDI->FileSize <= 0 ? v.Unknown : BytesToPresentableString(LDI->FileSize);

    Data.TimeLeft.clear();
    Data.kbps.clear();
    // A finished download has neither a downloader nor parts to ask, so it repeats the total.
    // Otherwise the downloader's count is used while there is one, and the parts on disk when
    // there is none.
    if (LDI->Status == v.Done) {
        Data.Completed = Data.Total;
    } else if (const TDownloader* dl = System_.AssociatedDownloader(LDI)) {
        Data.Completed = BytesToPresentableString(dl->TransferCount());
        if (!LDI->RetryTimer) {
            Data.TimeLeft = dl->TimeLeft();
            Data.kbps = dl->TransferRate();
        }
    } else {
        Data.Completed = BytesToPresentableString(LDI->PartBytesOnDisk());
    }

    // Without the check a record with no file name yet would still show a folder ending in "/".
    Data.SavePath = LDI->LocalFileName.isEmpty() ? QString() : local.path() + '/';
    Data.Description = LDI->Description;

    // UpdateRow passes a copy of the old row, so a positive icon number found earlier skips the
    // look-up. A number of 0 or less is asked for again at each refresh, and the program icon with
    // it.
    if (Data.IconIndex <= 0) {
        Data.IconIndex = GetSystemIconIndex ? GetSystemIconIndex(Data.FileName) : 0;
        Data.ExeIconIndex = -1;
    }
    // Until the download is done the start of the program lies in the first part file, ".0", so
    // the icon is read from there. While the answer is -1, the next refresh tries again.
    if (GetExeIcon && Data.ExeIconIndex < 0 && local.suffix().compare("exe", Qt::CaseInsensitive) == 0)
        Data.ExeIconIndex =
            GetExeIcon(LDI->Status == v.Done ? LDI->LocalFileName : LDI->TempFileName + ".0");
}

// Makes the same three-way choice as SetNodeData but returns plain bytes for sorting; as text,
// "10" would come before "9".
qint64 TDownloadListModel::CompletedBytes(const rNode& node) const {
    const TLocalDownloadinfo* r = node.LDI;
    if (r->Status == Vocabulary().Done) return r->FileSize;
    if (const TDownloader* dl = System_.AssociatedDownloader(r)) return dl->TransferCount();
    return r->PartBytesOnDisk();
}

int TDownloadListModel::Compare(const rNode& a, const rNode& b, int column) const {
    switch (column) {
    case ColStatus: return CompareText(a.Status, b.Status);
    case ColCompleted: return Sign(CompletedBytes(a), CompletedBytes(b));
    case ColTotal: return Sign(a.LDI->FileSize, b.LDI->FileSize);
    // Time left and speed are turned back into numbers from the row's own texts, so the rows sort
    // by what they display.
    case ColTimeLeft: return Sign(TimeStringToSeconds(a.TimeLeft), TimeStringToSeconds(b.TimeLeft));
    case ColKbps: return Sign(TransferRateValue(a.kbps), TransferRateValue(b.kbps));
    case ColTimeAdded: return Sign(AddedValue(a.TimeAdded), AddedValue(b.TimeAdded));
    case ColSavePath: return CompareText(a.SavePath, b.SavePath);
    case ColDescription: return CompareText(a.Description, b.Description);
    default: return CompareText(a.FileName, b.FileName);
    }
}

bool TDownloadListModel::Before(const rNode& a, const rNode& b) const {
    const int c = Compare(a, b, SortColumn_);
    // Descending order tests c > 0 rather than negating c < 0. Negated, two equal rows would each
    // come before the other, which std::stable_sort does not allow.
    return Order_ == Qt::AscendingOrder ? c < 0 : c > 0;
}

TDownloadListModel::TStoredSort TDownloadListModel::StoredSort() {
    int column = ReadInteger("Options", "VDT_Downloads_SortByColumn", 0);
    if (column < 0 || column >= ColumnCount) column = 0;
    const bool ascending = ReadBool("Options", "VDT_Downloads_SortDirectionAscending", true);
    return {column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder};
}

void TDownloadListModel::sort(int column, Qt::SortOrder order) {
    try {
        // Stored before the early return, so that a sort chosen on an empty list still applies
        // when PopulateGrid or AddRow brings rows.
        SortColumn_ = column;
        Order_ = order;
        if (column < 0 || column >= ColumnCount || Rows_.size() < 2) return;
        // Has to go out before any row moves: views use it to turn what they must keep, such as
        // the selection, into persistent indexes.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Row numbers are sorted instead of rows, which also tells where each row went. Rows C, A,
        // B give order_ 1, 2, 0 and newRow 2, 0, 1: C moves from row 0 to row 2.
        std::vector<size_t> order_(Rows_.size());
        std::iota(order_.begin(), order_.end(), size_t(0));
        std::stable_sort(order_.begin(), order_.end(),
                         [this](size_t x, size_t y) { return Before(Rows_[x], Rows_[y]); });
        std::vector<rNode> sorted;
        // room for rows added later: a new download does not move every row
        sorted.reserve(Rows_.size() + Rows_.size() / 4 + 16);
        std::vector<int> newRow(Rows_.size());
        for (size_t i = 0; i < order_.size(); ++i) {
            sorted.push_back(std::move(Rows_[order_[i]]));
            newRow[order_[i]] = int(i);
        }
        Rows_ = std::move(sorted);
        QModelIndexList from, to;
        // Moves each persistent index to its row's new number, so that selection and current row
        // stay with their records rather than with their positions.
        for (const QModelIndex& index : persistentIndexList()) {
            from.append(index);
            to.append(this->index(newRow[size_t(index.row())], index.column()));
        }
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.VDT_DownloadsCompareNodes");
    }
}

void TDownloadListModel::PopulateGrid(const TLDIList& LDIList) {
    try {
        // A reset invalidates the persistent indexes, so a selection does not survive a change of
        // view.
        beginResetModel();
        Rows_.clear();
        for (TLocalDownloadinfo* record : LDIList) {
            rNode node;
            SetNodeData(node, record);
            Rows_.push_back(std::move(node));
        }
        endResetModel();
        // The sort is stable, so rows that compare equal stay in the order of LDIList.
        sort(SortColumn_, Order_);
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.PopulateGrid(LDIList : TLDIList)");
    }
}

int TDownloadListModel::AssociatedRow(const TLocalDownloadinfo* LocalDownloadInfo) const {
    for (size_t i = 0; i < Rows_.size(); ++i)
        if (Rows_[i].LDI == LocalDownloadInfo) return int(i);
    return -1;
}

bool TDownloadListModel::UpdateRow(TLocalDownloadinfo* ldi) {
    try {
        const int row = AssociatedRow(ldi);
        if (row < 0) {
            if (RowBelongsToView(ldi)) AddRow(ldi);
            return false;
        }
        if (RowBelongsToView(ldi)) {
            rNode refreshed = Rows_[size_t(row)]; // a failure leaves the row as it was
            SetNodeData(refreshed, ldi);
            Rows_[size_t(row)] = std::move(refreshed);
            // The row is redrawn where it stands, even if its new value belongs elsewhere in the
            // sort order; the next sort moves it.
            Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        } else {
            // Reached when a record changes out of the view, and also from
            // TDownloadSystem::Retire, which takes the record off the download list first so that
            // its row is removed here.
            beginRemoveRows({}, row, row);
            Rows_.erase(Rows_.begin() + row);
            endRemoveRows();
        }
        return true;
    } catch (...) {
        ReportCurrentException("function TDownloadSystem.UpdateRow(ldi : TLocalDownloadInfo) : Boolean");
        return false;
    }
}

void TDownloadListModel::AddRow(TLocalDownloadinfo* record) {
    try {
        rNode node;
        // The texts are built before beginInsertRows, so a failure here leaves the model as it
        // was.
        SetNodeData(node, record);
        // Passes over equal rows, so the new one lands behind them as in a stable sort: 20 added
        // to 10, 20, 20, 30 goes to position 3. The scan is linear because refreshed rows may be
        // out of order, which a binary search could not handle.
        size_t at = 0;
        while (at < Rows_.size() && !Before(node, Rows_[at])) ++at;
        beginInsertRows({}, int(at), int(at));
        Rows_.insert(Rows_.begin() + qsizetype(at), std::move(node));
        endInsertRows();
    } catch (...) {
        ReportCurrentException("procedure TDownloadSystem.AddRow(LocalDownloadInfo : TLocalDownloadInfo)");
    }
}

bool TDownloadListModel::RowBelongsToView(const TLocalDownloadinfo* record) const {
    // Membership in the download list comes before any view rule: a record taken off it belongs
    // nowhere, even while the system still owns it.
    if (!System_.InList(record)) return false;
    const TVocabulary& v = Vocabulary();
    switch (View_.kind) {
    case TListView::Unselected:
    case TListView::All:
        return true;
    case TListView::Categories:
        return record->Category != nullptr;
    case TListView::Category: {
        if (!record->Category) return false;
        // Categories are matched by name, first the record's own, then those GetSubCategories
        // returns for the selected one, the same set ShowCategory fills from.
        if (record->Category->Name == View_.Text) return true;
        const TCategory* selected = Categories().GetByName(View_.Text);
        if (!selected) return false;
        for (const TCategory* sub : Categories().GetSubCategories(selected))
            if (sub->Name == record->Category->Name) return true;
        return false;
    }
    case TListView::Status:
        // OnAllPartsDone sets the Done icon number as the join begins, so the row leaves this view
        // while its status still speaks of combining files.
        return record->ImageIndex != ImageIndex::Done;
    case TListView::StatusChild:
        if (View_.Text == v.Downloading) {
            // A running download passes through several states, so this node is matched by icon
            // number instead of a single status text.
            static const int running[] = {0, 1, 2, 4, 5, 6, 10};
            return std::find(std::begin(running), std::end(running), int(record->ImageIndex)) !=
                   std::end(running);
        }
        return record->Status == View_.Text;
    // The period of a HistoryChild is not tested here; it is applied when ShowHistory fills the
    // list.
    case TListView::History:
    case TListView::HistoryChild:
        return record->Status == v.Done;
    }
    return true;
}

TLDIList TDownloadListModel::GetSelectedFromList(const QModelIndexList& selected) const {
    std::vector<int> rows;
    // A selection may hold an index for each cell of a row, so rows are sorted and made unique: 4,
    // 4, 2 gives 2, 4.
    for (const QModelIndex& index : selected)
        if (index.isValid() && index.row() < rowCount()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    TLDIList records;
    for (int row : rows) records.Add(Rows_[size_t(row)].LDI);
    return records;
}

void TDownloadListModel::ShowAll() { PopulateGrid(System_.Downloads); }

void TDownloadListModel::ShowStatus(const QString& Status) {
    // Taken from the active downloaders, since their records need not carry the status text
    // "Downloading"; other statuses are looked up by text.
    if (Status == Vocabulary().Downloading) {
        TLDIList active;
        for (const TDownloader* dl : System_.Downloaders) active.Add(dl->DownloadInfo);
        PopulateGrid(active);
    } else {
        PopulateGrid(System_.Downloads.GetByStatus(Status));
    }
}

void TDownloadListModel::ShowAllStatus() { PopulateGrid(System_.Downloads.GetNotDone()); }

void TDownloadListModel::ShowCategory(const QString& strCategory) {
    TLDIList records;
    const TCategory* category = Categories().GetByName(strCategory);
    // An unknown category name still reaches PopulateGrid with no records, which clears the rows
    // of the previous view.
    if (category) {
        // A record returned for two categories of the chain is added once. With two rows,
        // UpdateRow would refresh just the first, the one AssociatedRow finds.
        QList<const TCategory*> chain{category};
        for (const TCategory* sub : Categories().GetSubCategories(category)) chain.append(sub);
        for (const TCategory* c : chain)
            for (TLocalDownloadinfo* r : System_.Downloads.GetByCategory(c))
                if (std::find(records.begin(), records.end(), r) == records.end()) records.Add(r);
    }
    PopulateGrid(records);
}

void TDownloadListModel::ShowAllCategory() { PopulateGrid(System_.Downloads.GetWithCategory()); }

void TDownloadListModel::ShowHistory(const QString& History) {
    const TVocabulary& v = Vocabulary();
    // TDateTime counts in days, so 24 hours is 1. A text matching none of the three periods leaves
    // the limit at the present moment.
    TDateTime since = Now();
    if (History == v.Hours24)
        since -= 1;
    else if (History == v.Days7)
        since -= 7;
    else if (History == v.Days30)
        since -= 30;
    PopulateGrid(System_.Downloads.GetDoneSince(since));
}

void TDownloadListModel::SelectView(const TListView& view) {
    // Noted before the rows are filled, because later UpdateRow calls judge records by View_. The
    // Show methods do not set it, so calling one directly would leave the rows and View_ out of
    // step.
    View_ = view;
    switch (view.kind) {
    case TListView::Unselected:
    case TListView::All: ShowAll(); break;
    case TListView::Categories: ShowAllCategory(); break;
    case TListView::Category: ShowCategory(view.Text); break;
    case TListView::Status: ShowAllStatus(); break;
    case TListView::StatusChild: ShowStatus(view.Text); break;
    case TListView::History: ShowStatus(Vocabulary().Done); break;
    case TListView::HistoryChild: ShowHistory(view.Text); break;
    }
}
