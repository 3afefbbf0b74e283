#pragma once

// Groups changes to layer nodes. The tree is redrawn whole every frame and nothing animates
// implicitly, so a transaction only marks the scope; it exists so that code which changes
// several properties at once says so, and so tests can see that it did.
class LayerTransaction
{
public:
    explicit LayerTransaction(bool disableActions = true);
    ~LayerTransaction();
    LayerTransaction(const LayerTransaction &) = delete;
    LayerTransaction &operator=(const LayerTransaction &) = delete;

    // How many transactions are open on this thread.
    static int depth();
};
