/*
 * Keeps a per-thread count of live transactions; the constructor's flag has no effect on it.
 */
#include "platform/layertree/LayerTransaction.h"

namespace {
thread_local int openTransactions = 0;
}

LayerTransaction::LayerTransaction(bool)
{
    ++openTransactions;
}

LayerTransaction::~LayerTransaction()
{
    --openTransactions;
}

int LayerTransaction::depth()
{
    return openTransactions;
}
