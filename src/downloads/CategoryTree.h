#pragma once

#include <QString>

#include <memory>
#include <vector>

// A node of the category tree: the "Categories" node and the categories below it. The
// main window shows this tree; the category list reads and writes the file from it.
class TCategoryNode {
public:
    explicit TCategoryNode(QString text, TCategoryNode* parent = nullptr)
        : Text(std::move(text)), Parent(parent) {}

    QString Text;
    TCategoryNode* Parent;
    bool Expanded = false;

    int ChildCount() const { return int(Children.size()); }
    TCategoryNode* Child(int i) const;
    int IndexOf(const TCategoryNode* child) const;
    // Depth below this node of a descendant (1 for a child), -1 when it is not below.
    int DepthBelow(const TCategoryNode* descendant) const;
    // Whether node is this node or lies below it.
    bool Contains(const TCategoryNode* node) const;

    TCategoryNode* InsertChild(int index, std::unique_ptr<TCategoryNode> child);
    std::unique_ptr<TCategoryNode> TakeChild(TCategoryNode* child);
    void Clear() { Children.clear(); }
    void ExpandAll();

    // Every node below this one, depth first, parents before children.
    std::vector<TCategoryNode*> PreOrder() const;

private:
    std::vector<std::unique_ptr<TCategoryNode>> Children;
};
