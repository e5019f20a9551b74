/*
 * Keeps the download categories in two linked forms: Items owns the categories and Root holds the
 * tree that gives their nesting, matched to each other by name alone. Both are filled from one
 * text file, where a line's leading TABs are its depth and further TABs separate its fields.
 * Lookups by name or file name go through Items, while SaveToFile walks the tree and looks up each
 * node's category. A change therefore has to reach both forms before a save.
 */
#include "downloads/Unit_Categories.h"

#include "foundation/Unit_Constants.h"
#include "platform/ErrorReport.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <algorithm>

namespace {

// Cuts the text before the first TAB off rest and returns it: "Music", TAB, "mp3" gives "Music"
// and leaves "mp3". Without a TAB everything is taken and rest becomes empty, so further calls on
// a short line give empty fields.
QString Field(QString& rest) {
    const qsizetype tab = rest.indexOf('\t');
    const QString field = tab < 0 ? rest : rest.left(tab);
    rest = tab < 0 ? QString() : rest.mid(tab + 1);
    return field;
}

qsizetype LeadingTabs(const QString& line) {
    qsizetype n = 0;
    while (n < line.size() && line[n] == '\t') ++n;
    return n;
}

QString WithoutLeadingTabs(const QString& line) { return line.mid(LeadingTabs(line)); }

} // namespace

QString TCategoryList::FileName() { return CategoryFileName(); }

QStringList TCategoryList::ReadLines() {
    QByteArray bytes;
    if (!ReadWholeFile(FileName(), bytes)) return {};
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes); // an older file in an 8-bit code page
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // A line of nothing but TABs would otherwise become a category and a node without a name.
    lines.removeIf([](const QString& l) { return WithoutLeadingTabs(l).isEmpty(); });
    return lines;
}

TCategoryList::TCategoryList() {
    try {
        for (const QString& line : ReadLines()) {
            QString rest = WithoutLeadingTabs(line);
            auto category = std::make_unique<TCategory>();
            category->SetName(Field(rest));
            category->SetExtensions(Field(rest));
            category->AutoSave = Field(rest) == "Yes";
            // A TAB still left after three fields means that the folder and the complete-dialog
            // flag both follow; otherwise the rest is the folder and ShowCompleteDialog keeps its
            // default.
            if (rest.contains('\t')) {
                category->SetSaveFolder(Field(rest));
                category->ShowCompleteDialog = rest == "Yes";
            } else {
                category->SetSaveFolder(rest);
            }
            Items.push_back(std::move(category));
        }
        // The tree is built at once, so that a save never writes fewer categories than the
        // file held.
        BuildLevel(Root, ReadLines());
    } catch (...) {
        ReportCurrentException("constructor TCategoryList.Create");
    }
}

TCategoryList::~TCategoryList() = default;

TCategory* TCategoryList::Get(int i) const {
    return i >= 0 && i < Count() ? Items[size_t(i)].get() : nullptr;
}

TCategory* TCategoryList::GetByName(const QString& Name) const {
    for (const auto& c : Items)
        if (c->Name.compare(Name, Qt::CaseInsensitive) == 0) return c.get();
    return nullptr;
}

TCategory* TCategoryList::GetByFileName(const QString& FileName) const {
    // The first match in Items order wins when several categories take the name.
    for (const auto& c : Items)
        if (c->BelongsToCategory(FileName)) return c.get();
    return nullptr;
}

void TCategoryList::AddCategory(std::unique_ptr<TCategory> category, bool save) {
    if (!category) return;
    // A category that has no node yet gets one at the top level, or a save would drop it.
    if (!FindNode(category.get())) AddTreeNodeSorted(Root, category->Name);
    Items.push_back(std::move(category));
    if (save) SaveToFile();
}

std::vector<std::unique_ptr<TCategory>> TCategoryList::RemoveCategory(TCategory* category) {
    std::vector<std::unique_ptr<TCategory>> taken;
    if (!category) return taken;
    // Its subcategories go with it: left in the list they would still be given to new
    // downloads while no node and no line of the file showed them.
    QList<TCategory*> going{category};
    // Collected before the node is taken out, as the subcategories are found through it.
    for (TCategory* sub : GetSubCategories(category))
        if (!going.contains(sub)) going.append(sub);
    if (TCategoryNode* node = FindNode(category)) node->Parent->TakeChild(node);
    for (TCategory* c : going) {
        const auto it = std::find_if(Items.begin(), Items.end(),
                                     [c](const auto& item) { return item.get() == c; });
        if (it == Items.end()) continue;
        // The objects go to the caller alive, so references to them can still be cleared before
        // they are freed.
        taken.push_back(std::move(*it));
        Items.erase(it);
    }
    SaveToFile();
    return taken;
}

TCategoryNode* TCategoryList::AddTreeNodeSorted(TCategoryNode& parent, const QString& name) {
    const QString key = name.toLower();
    // Equal names are passed over too, so a new one lands after them; "music" goes between "Audio"
    // and "Video", at index 1.
    int at = 0;
    while (at < parent.ChildCount() && parent.Child(at)->Text.toLower() <= key) ++at;
    return parent.InsertChild(at, std::make_unique<TCategoryNode>(name));
}

void TCategoryList::MoveNodeSorted(TCategoryNode& parent, TCategoryNode& node) {
    if (node.Contains(&parent) || !node.Parent) return; // never below itself
    auto taken = node.Parent->TakeChild(&node);
    const QString key = taken->Text.toLower();
    // Counted after the node was taken out: under the same parent its removal shifts the places
    // behind it.
    int at = 0;
    while (at < parent.ChildCount() && parent.Child(at)->Text.toLower() <= key) ++at;
    parent.InsertChild(at, std::move(taken));
}

void TCategoryList::BuildLevel(TCategoryNode& parent, const QStringList& lines) {
    // A line's subcategories are the lines after it with more leading TABs. A line of a
    // hand-edited file indented by more than one level still gets its node (one level
    // below the line above), or the next save would drop its category.
    for (qsizetype i = 0; i < lines.size();) {
        const qsizetype depth = LeadingTabs(lines[i]);
        qsizetype j = i + 1;
        while (j < lines.size() && LeadingTabs(lines[j]) > depth) ++j;
        QString rest = lines[i].mid(depth);
        TCategoryNode* node = AddTreeNodeSorted(parent, Field(rest));
        parent.ExpandAll();
        BuildLevel(*node, lines.mid(i + 1, j - i - 1));
        i = j;
    }
}

// Adds to what Node already holds and reads the file, not Root, so changes that were not saved do
// not appear.
void TCategoryList::AddCategoriesToTreeView(TCategoryNode& Node) {
    try {
        BuildLevel(Node, ReadLines());
    } catch (...) {
        ReportCurrentException("procedure TCategoryList.AddCategoriesToTreeView(Node : TTreeNode)");
    }
}

TCategoryNode* TCategoryList::FindNode(const TCategory* category) const {
    if (!category) return nullptr;
    for (TCategoryNode* node : Root.PreOrder())
        if (node->Text == category->Name) return node;
    return nullptr;
}

QList<TCategory*> TCategoryList::GetSubCategories(const TCategory* category) const {
    QList<TCategory*> result;
    const TCategoryNode* node = FindNode(category);
    if (!node) return result;
    for (TCategoryNode* below : node->PreOrder())
        if (TCategory* c = GetByName(below->Text)) result.append(c);
    return result;
}

bool TCategoryList::SaveToFile() {
    QString text;
    for (TCategoryNode* node : Root.PreOrder()) {
        const TCategory* category = GetByName(node->Text);
        if (!category) {
            ReportError("procedure TCategoryList.SaveToFile", "no category " + node->Text);
            return false; // the previous file stays
        }
        // One TAB less than the depth: a node at depth 3 gets two, which BuildLevel reads back as
        // its nesting.
        text += QString(Root.DepthBelow(node) - 1, '\t') + category->toString() + "\r\n";
    }
    if (!WriteFileAtomically(FileName(), text.toUtf8(), 0600)) {
        ReportError("procedure TCategoryList.SaveToFile", FileName());
        return false;
    }
    return true;
}

namespace {
std::unique_ptr<TCategoryList>& GlobalCategories() {
    static std::unique_ptr<TCategoryList> list;
    return list;
}
} // namespace

TCategoryList& Categories() {
    // Loaded from the file at first use, and again after SetCategories was given null.
    if (!GlobalCategories()) GlobalCategories() = std::make_unique<TCategoryList>();
    return *GlobalCategories();
}

// Frees the list that was there, so references taken from Categories() before this call end with
// it.
void SetCategories(std::unique_ptr<TCategoryList> list) { GlobalCategories() = std::move(list); }
