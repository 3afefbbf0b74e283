/*
 * Resolves the shared state at each shared() call, so a reference kept from before setShared()
 * still points at the former state.
 */
#include "app/core/TandrelAppState.h"

#include "project/TDProject.h"

namespace {
TandrelAppState *installed = nullptr;
}

TandrelAppState::TandrelAppState() = default;

TandrelAppState::~TandrelAppState()
{
    // A state that was replaced before it dies must leave its successor installed.
    if (installed == this)
        installed = nullptr;
}

TandrelAppState &TandrelAppState::shared()
{
    static TandrelAppState program;
    return installed ? *installed : program;
}

void TandrelAppState::setShared(TandrelAppState *state)
{
    installed = state;
}

void TandrelAppState::setCurrentProject(std::unique_ptr<TDProject> project)
{
    m_currentProject = std::move(project);
}

std::unique_ptr<TDProject> TandrelAppState::takeCurrentProject()
{
    // Moving out leaves the member null, so currentProject() then reports none.
    return std::move(m_currentProject);
}
