/*
 * Sets up a ready-to-compose project in temporary folders for the tests that include it, and takes
 * the setup down again when it goes out of scope. The constructor points the process-wide paths at
 * its folders, finds the story and writes a movie and a face track for each page. Tests check
 * `story` before touching `project`, which stays null if the story is not found.
 */
#pragma once

#include "platform/AppPaths.h"
#include "project/TDProject.h"
#include "story/faces/TDSceneFaceProfile.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MovieFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The bundled story's project with every page recorded: 1.5 s of numbered frames with a tone,
// and a face in the middle of every frame of the page's face track. Composed on request.
class BundledProject
{
public:
    BundledProject()
    {
        AppPaths::setApplicationSupport(m_support.path());
        AppPaths::setResourcesFolder(Fixtures::resourcesDir());
        m_library.enumStories();
        story = m_library.storyWithName("The Moonlit Acorn");
        if (!story)
            return;
        project = std::make_unique<TDProject>(m_projects.filePath("Moonlit") + "/");
        project->setStory(story);
        project->updateThumbnails();
        for (size_t i = 0; i < story->scenes().size(); ++i) {
            MovieFixtures::Recipe recipe;
            recipe.size = QSize(320, 240);
            recipe.frames = 15;
            recipe.fps = 10;
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
            // cannot be used in a constructor.
            EXPECT_EQ(MovieFixtures::write(project->recordPathForIndex(qsizetype(i)), recipe), QString());
            TDSceneFaceProfile profile;
            profile.setFilePath(project->faceProfilePathForIndex(qsizetype(i)));
            QList<TDFace> faces;
            for (int frame = 0; frame < recipe.frames; ++frame) {
                TDFace face;
                // The divisor matches `recipe.fps`, so frame 14 is stamped 1.4 s; change both
                // together.
                face.setStamp(frame / 10.0);
                face.setHasFace(true);
                face.setPt1(QPointF(0.4, 0.7));
                face.setPt2(QPointF(0.4, 0.4));
                face.setPt3(QPointF(0.6, 0.7));
                face.setPt4(QPointF(0.6, 0.4));
                faces.append(face);
            }
            profile.setFaces(faces);
            EXPECT_TRUE(profile.save());
        }
    }
    ~BundledProject()
    {
        // Members are destroyed in reverse order, which would take the library before the project;
        // the explicit reset lets the project go first.
        project.reset();
        AppPaths::setResourcesFolder(QString());
        AppPaths::setApplicationSupport(QString());
    }
    QString folder() const { return m_projects.path(); }

    // Points at a story obtained from `m_library`, so it must not be used after this object is
    // gone.
    TDStory *story = nullptr;
    std::unique_ptr<TDProject> project;

private:
    QTemporaryDir m_support;
    QTemporaryDir m_projects;
    TDStoryManager m_library;
};
