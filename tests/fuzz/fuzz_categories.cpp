// Arbitrary bytes as "cat.dat" in the program folder, loaded as at start, then the
// operations of the category window: lookups, moving a node, removing a category, saving.
// Besides crashes and undefined behaviour it checks what the next start relies on: every
// category of the file keeps its place in the tree (a save writes only the tree), and a
// saved file loads into the same tree and saves to the same bytes.
#include "FuzzHome.h"

#include "downloads/Unit_Categories.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString File() { return fuzz::ProgramDir() + "cat.dat"; }

// The tree as "depth, category line" rows, in the order a save writes them.
QStringList Rows(TCategoryList& list) {
    QStringList rows;
    TCategoryNode& root = list.CategoriesNode();
    for (const TCategoryNode* node : root.PreOrder()) {
        const TCategory* category = list.GetByName(node->Text);
        rows.append(QString::number(root.DepthBelow(node)) + " " +
                    (category ? category->toString() : "\x01no category " + node->Text));
    }
    return rows;
}

void CheckLoaded(TCategoryList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const TCategory* c = list.Get(i);
        fuzz::Check(c && list.GetByName(c->Name), "a category cannot be found by its name");
        if (!list.FindNode(c)) fuzz::Fail("a category of the file has no node", c->Name);
        for (const TCategory* sub : list.GetSubCategories(c))
            fuzz::Check(sub != nullptr, "a null subcategory");
        for (const QString& ext : c->Extensions) {
            if (ext.contains('.') || ext != ext.trimmed()) continue; // not the end of a name
            const TCategory* found = list.GetByFileName("file." + ext);
            fuzz::Check(found && found->BelongsToCategory("file." + ext),
                        "GetByFileName misses an extension", ext);
        }
    }
    fuzz::Check(!list.Get(list.Count()) && !list.Get(-1), "Get out of range");
}

// Saves, loads the saved file, and checks it holds the same tree and saves the same.
void CheckSaveRoundTrip(TCategoryList& list) {
    const QStringList rows = Rows(list);
    fuzz::Check(list.SaveToFile(), "SaveToFile failed", rows.join('\n'));
    const QByteArray saved = fuzz::ReadFile(File());
    TCategoryList again;
    if (Rows(again) != rows)
        fuzz::Fail("a saved file loads differently",
                   "before:\n" + rows.join('\n') + "\nafter:\n" + Rows(again).join('\n'));
    fuzz::Check(again.SaveToFile() && fuzz::ReadFile(File()) == saved,
                "saving a saved file again differs", QString::fromUtf8(saved));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFile(File(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TCategoryList list;
    CheckLoaded(list);
    CheckSaveRoundTrip(list);

    // A few edits chosen by the same bytes, each followed by a save and a new load.
    FuzzedDataProvider input(data, size);
    for (int step = 0; step < 3 && input.remaining_bytes() > 0; ++step) {
        // (removing a category takes the nodes below it too; their categories stay listed)
        const std::vector<TCategoryNode*> nodes = list.CategoriesNode().PreOrder();
        if (nodes.empty()) break;
        TCategoryNode* node = nodes[input.ConsumeIntegralInRange<size_t>(0, nodes.size() - 1)];
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0: { // drag a node below another one, or to the top
            const size_t to = input.ConsumeIntegralInRange<size_t>(0, nodes.size());
            TCategoryNode& parent = to == nodes.size() ? list.CategoriesNode() : *nodes[to];
            const int before = int(list.CategoriesNode().PreOrder().size());
            TCategoryList::MoveNodeSorted(parent, *node);
            fuzz::Check(int(list.CategoriesNode().PreOrder().size()) == before,
                        "moving a node changed the number of nodes");
            break;
        }
        case 1: { // remove the category of the node
            TCategory* category = list.GetByName(node->Text);
            const int count = list.Count();
            const auto taken = list.RemoveCategory(category);
            fuzz::Check(!taken.empty() && taken.front().get() == category &&
                            list.Count() == count - int(taken.size()),
                        "RemoveCategory did not take the category");
            break;
        }
        default: { // a new category at the top
            auto category = std::make_unique<TCategory>();
            category->SetName(QString::fromStdString(input.ConsumeRandomLengthString(16))
                                  .remove('\t')
                                  .remove('\r')
                                  .remove('\n')
                                  .trimmed());
            if (category->Name.isEmpty() || list.GetByName(category->Name)) break;
            category->SetExtensions("iso img");
            list.AddCategory(std::move(category), false);
            break;
        }
        }
        CheckSaveRoundTrip(list);
    }
    return 0;
}
