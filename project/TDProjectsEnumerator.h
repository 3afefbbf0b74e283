#pragma once

#include <QRunnable>

class TDProjectsManager;

// Told on the listing's worker thread that a listing has finished. The receiver must hand
// window work to the main thread without waiting for it: the main thread may be waiting for
// the listing to end at that moment.
class TDProjectsEnumeratorDelegate
{
public:
    virtual ~TDProjectsEnumeratorDelegate() = default;
    virtual void projectsEnumeratorCompleted() = 0;
};

// One listing of the projects folder as an operation for a thread pool, which owns and drops
// it. Once started it lists to the end and reports.
class TDProjectsEnumerator : public QRunnable
{
public:
    // Without a manager the program's own is listed.
    explicit TDProjectsEnumerator(TDProjectsManager *manager = nullptr);

    // Not owned; may be null.
    TDProjectsEnumeratorDelegate *delegate() const { return m_delegate; }
    void setDelegate(TDProjectsEnumeratorDelegate *delegate) { m_delegate = delegate; }

    void run() override;

private:
    TDProjectsManager *m_manager;
    TDProjectsEnumeratorDelegate *m_delegate = nullptr;
};
