/*
 * Turns a download's figures into the texts of its progress window and keeps the table of its
 * connections. Follow, AddSlot, UpdateSlot and RemoveSlot bring the rows in line with the slots,
 * and Refresh copies a slot's figures into cached cell texts. The views are served from that cache
 * by data, so painting never reads a slot. Rows hold plain pointers that Refresh dereferences, so
 * a slot's row has to go before the slot does.
 */
#include "downloads/ProgressWindowRules.h"

#include "engine/Unit_PartDownloadSlots.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_GeneralFunctions.h"
#include "foundation/Unit_Translator.h"
#include "mirrors/Unit_FileMirror.h"

#include <QFileInfo>

#include <cmath>

QString ProgressCaption(qint64 received, qint64 fileSize, const QString& localFileName) {
    const QString name = QFileInfo(localFileName).fileName();
    if (fileSize <= 0) return name;
    // The product is formed in double because received * 100 could overflow a qint64. Rounding is
    // to the nearest, so 995 of 1000 bytes (99.5) already shows 100%.
    const qint64 percent = std::llround(double(received) * 100.0 / double(fileSize));
    return QString::number(percent) + "% " + name;
}

QString ReceivedOfTotalText(qint64 received, qint64 fileSize) {
    return BytesToPresentableString(received) + " " + Translate("of") + " " +
           BytesToPresentableString(fileSize);
}

QString RateLabelText(const QString& rate) {
    return rate == "N/A" ? rate : rate + " kB/sec";
}

QString StatusLabelText(const QString& label, const QString& status) {
    // An empty status counts as contained, so it leaves the label alone.
    return label.contains(status) ? label : status;
}

bool PauseAllowed(const QString& resumeText) {
    const TVocabulary& v = Vocabulary();
    return resumeText == v.Yes || resumeText == v.Unknown;
}

bool TRateCountdown::Due() {
    if (RateCountdown > 0) {
        --RateCountdown;
        return false;
    }
    // Covers the next eight calls, which return false; the ninth finds 0 and is due.
    RateCountdown = 8;
    return true;
}

void TSlotRowsModel::Follow(const TPartDownloadSlots& slots) {
    bool same = int(Rows_.size()) == slots.Count();
    for (int i = 0; same && i < slots.Count(); ++i) same = Rows_[i].Slot == slots.GetSlot(i);
    if (!same) {
        // A reset makes the views read everything again, so the rows are filled without
        // dataChanged.
        beginResetModel();
        Rows_.clear();
        for (int i = 0; i < slots.Count(); ++i) {
            Rows_.push_back({slots.GetSlot(i), {}});
            Refresh(int(Rows_.size()) - 1, false);
        }
        endResetModel();
        return;
    }
    for (int i = 0; i < int(Rows_.size()); ++i) Refresh(i);
}

void TSlotRowsModel::AddSlot(TPartDownloadSlot* slot) {
    if (!slot) return;
    const int row = int(Rows_.size());
    beginInsertRows({}, row, row);
    Rows_.push_back({slot, {}});
    // Filled before endInsertRows, while the views do not know the row yet, hence no notification.
    Refresh(row, false);
    endInsertRows();
}

void TSlotRowsModel::UpdateSlot(TPartDownloadSlot* slot) {
    const int row = RowOf(slot);
    if (row >= 0) Refresh(row);
}

void TSlotRowsModel::RemoveSlot(TPartDownloadSlot* slot) {
    const int row = RowOf(slot);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    Rows_.erase(Rows_.begin() + row);
    endRemoveRows();
    // The rows below moved up by one: when index 1 of four rows goes, the rows numbered 3 and 4
    // become 2 and 3.
    for (int i = row; i < int(Rows_.size()); ++i) Refresh(i);
}

TPartDownloadSlot* TSlotRowsModel::SlotAt(int row) const {
    return row >= 0 && row < int(Rows_.size()) ? Rows_[row].Slot : nullptr;
}

int TSlotRowsModel::RowOf(const TPartDownloadSlot* slot) const {
    if (!slot) return -1;
    for (int i = 0; i < int(Rows_.size()); ++i)
        if (Rows_[i].Slot == slot) return i;
    return -1;
}

void TSlotRowsModel::Refresh(int row, bool notify) {
    Row& r = Rows_[row];
    // Starts from the old texts, so a size that throws or a slot without a mirror leaves its cell
    // as it was.
    std::array<QString, ColumnCount> texts = r.Cells;
    texts[ColNumber] = QString::number(row + 1);
    try {
        texts[ColSize] = BytesToPresentableString(r.Slot->TransferCount());
    } catch (...) {
        // the size stays as it was
    }
    texts[ColStatus] = r.Slot->StatusText;
    // A slot between mirrors keeps showing the last one.
    if (r.Slot->Mirror) texts[ColLocation] = r.Slot->Mirror->Url.Host;
    int first = -1;
    int last = -1;
    for (int c = 0; c < ColumnCount; ++c) {
        if (texts[c] == r.Cells[c]) continue;
        r.Cells[c] = texts[c];
        if (first < 0) first = c;
        last = c;
    }
    // One signal spans the first to the last changed column: changes in 1 and 3 also cover 2.
    if (notify && first >= 0)
        Q_EMIT dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
}

int TSlotRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Rows_.size());
}

int TSlotRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSlotRowsModel::data(const QModelIndex& index, int role) const {
    // Keeps a foreign or out-of-range index from reading past Rows_ or Cells.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole) return Rows_[index.row()].Cells[index.column()];
    if (role == Qt::TextAlignmentRole && (index.column() == ColNumber || index.column() == ColSize))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TSlotRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColNumber: return QStringLiteral("#");
    case ColSize: return Translate("Size");
    case ColStatus: return Translate("Status");
    case ColLocation: return Translate("Location");
    default: return {};
    }
}
