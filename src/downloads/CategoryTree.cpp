/*
 * Keeps an ordered tree in which a node owns its children and points back to its parent without
 * owning it. InsertChild and TakeChild change ownership and the parent link together, so that
 * DepthBelow, which climbs, agrees with PreOrder, which descends.
 */
#include "downloads/CategoryTree.h"

TCategoryNode* TCategoryNode::Child(int i) const {
    return i >= 0 && i < ChildCount() ? Children[size_t(i)].get() : nullptr;
}

int TCategoryNode::IndexOf(const TCategoryNode* child) const {
    for (int i = 0; i < ChildCount(); ++i)
        if (Children[size_t(i)].get() == child) return i;
    return -1;
}

int TCategoryNode::DepthBelow(const TCategoryNode* descendant) const {
    int depth = 0;
    // The climb starts at the descendant itself, so this node gives 0; a null or unrelated node
    // runs out of parents and gives -1.
    for (const TCategoryNode* n = descendant; n; n = n->Parent, ++depth)
        if (n == this) return depth;
    return -1;
}

bool TCategoryNode::Contains(const TCategoryNode* node) const { return DepthBelow(node) >= 0; }

TCategoryNode* TCategoryNode::InsertChild(int index, std::unique_ptr<TCategoryNode> child) {
    child->Parent = this;
    if (index < 0 || index > ChildCount()) index = ChildCount();
    return Children.insert(Children.begin() + index, std::move(child))->get();
}

std::unique_ptr<TCategoryNode> TCategoryNode::TakeChild(TCategoryNode* child) {
    const int i = IndexOf(child);
    if (i < 0) return nullptr;
    // Moved out before the erase, which would otherwise destroy the whole subtree.
    auto taken = std::move(Children[size_t(i)]);
    Children.erase(Children.begin() + i);
    taken->Parent = nullptr;
    return taken;
}

void TCategoryNode::ExpandAll() {
    Expanded = true;
    for (const auto& c : Children) c->ExpandAll();
}

std::vector<TCategoryNode*> TCategoryNode::PreOrder() const {
    std::vector<TCategoryNode*> out;
    for (const auto& c : Children) {
        out.push_back(c.get());
        const auto below = c->PreOrder();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}
