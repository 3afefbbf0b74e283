/*
 * Runs the manager's enumeration synchronously, then notifies the delegate on the same thread.
 */
#include "project/TDProjectsEnumerator.h"

#include "project/TDProjectsManager.h"

TDProjectsEnumerator::TDProjectsEnumerator(TDProjectsManager *manager)
    : m_manager(manager)
{
    setAutoDelete(true);
}

void TDProjectsEnumerator::run()
{
    (m_manager ? *m_manager : TDProjectsManager::defaultProjectsManager()).enumerateProjects();
    // Read without a lock, so set the delegate before queuing.
    if (m_delegate)
        m_delegate->projectsEnumeratorCompleted();
}
