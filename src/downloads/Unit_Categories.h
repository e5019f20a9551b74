#pragma once

#include "downloads/CategoryTree.h"
#include "downloads/Unit_Category.h"

#include <QList>
#include <QStringList>

// The program's categories, in the order of "cat.dat", and the tree of them below the
// "Categories" node. The list is flat; the tree holds the hierarchy.
class TCategoryList {
public:
    // Loads "cat.dat" from the program folder and builds the tree below CategoriesNode().
    TCategoryList();
    ~TCategoryList();
    TCategoryList(const TCategoryList&) = delete;
    TCategoryList& operator=(const TCategoryList&) = delete;

    int Count() const { return int(Items.size()); }
    TCategory* Get(int i) const;
    TCategory* GetByName(const QString& Name) const;     // without regard to case
    TCategory* GetByFileName(const QString& FileName) const;
    // Appends (the list owns the category); with save, SaveToFile follows.
    void AddCategory(std::unique_ptr<TCategory> category, bool save);
    // Takes the category and its subcategories out, with their nodes; hands them to the
    // caller (the category first) and saves.
    std::vector<std::unique_ptr<TCategory>> RemoveCategory(TCategory* category);

    // Reads the file again and builds the tree below Node.
    void AddCategoriesToTreeView(TCategoryNode& Node);
    static TCategoryNode* AddTreeNodeSorted(TCategoryNode& parent, const QString& name);
    static void MoveNodeSorted(TCategoryNode& parent, TCategoryNode& node);
    // The first node below "Categories" whose text equals the name exactly.
    TCategoryNode* FindNode(const TCategory* category) const;
    QList<TCategory*> GetSubCategories(const TCategory* category) const;
    // Writes "cat.dat" from the tree; nothing is written when a node names no category.
    bool SaveToFile();

    // The "Categories" node the tree hangs below.
    TCategoryNode& CategoriesNode() { return Root; }

    static QString FileName();

private:
    static QStringList ReadLines();
    void BuildLevel(TCategoryNode& parent, const QStringList& lines);

    std::vector<std::unique_ptr<TCategory>> Items;
    TCategoryNode Root{"Categories"};
};

// The process-wide category list, loaded at first use or set at start-up.
TCategoryList& Categories();
// Replaces the process-wide list (start-up loads it afresh; tests give each case its own).
void SetCategories(std::unique_ptr<TCategoryList> list);
