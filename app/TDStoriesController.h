#pragma once

#include "app/TDFrameWindowController.h"
#include "app/core/TDStoriesWindow.h"

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;
class TDCollectionView;
class TDColorView;
class TDProject;
class TDProjectsController;
class TDStory;
class TDStoryManager;
class TDStoryPreview;

// The stories window: My Stories (the library) and More Stories (the online catalogue through
// four filters), the selected story's details with its characters, the catalogue's install
// button, and Next and Back. While no project is open it lies under a dark overlay with the
// projects window run modally in front.
class TDStoriesController : public TDFrameWindowController, public TDStoriesWindow
{
    Q_OBJECT
public:
    TDStoriesController(TDStoryManager &storyManager, TDProjectsController &projects, QObject *parent = nullptr);
    ~TDStoriesController() override;

    void showWindow() override { present(); }

    TDStoryManager &storyManager() const { return m_storyManager; }
    TDCollectionView *collectionView() const { return m_collectionView; }
    TDCollectionView *collectionViewAlt() const { return m_collectionViewAlt; }
    // The first selected index; 0 for none.
    static int selectedStoryIndex(const TDCollectionView *list);
    TDStoryPreview *selectedPreview() const;
    const std::vector<TDStoryPreview *> &filteredStoryPreview() const { return m_filteredStoryPreview; }

    bool forceShowProjectPanel() const { return m_forceShowProjectPanel; }
    void setForceShowProjectPanel(bool force) { m_forceShowProjectPanel = force; }

    // TDStoriesControllerCallbacks
    void refreshCharacterList() override;
    void updatePreviewDescription() override;
    void updatePreviewListing() override;
    void setButtonState() override;

    // The window's reactions, driven by the platform and by tests.
    void windowDidBecomeKey() override;
    void windowDidResize() override;
    void storySelectionChanged(TDCollectionView *list);
    void updateStoryDetailWithStory(TDStory *story);
    void filterChanged();
    void tabClicked(bool myStories);
    void installClicked();
    void next();
    void back();
    void help() override;

    // For tests and screens.
    QLineEdit *titleField() const { return m_titleField; }
    QComboBox *gradeComboBox() const { return m_gradeComboBox; }
    QComboBox *authorComboBox() const { return m_authorComboBox; }
    QComboBox *characterComboBox() const { return m_characterComboBox; }
    QPushButton *installButton() const { return m_installButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QWidget *activityView() const { return m_activityView; }
    QWidget *storyDetailView() const { return m_storyDetailView; }
    QWidget *charactersView() const { return m_charactersView; }
    QScrollArea *charactersScroll() const { return m_charactersScroll; }
    QLabel *catalogueNote() const { return m_catalogueNote; }
    bool isMoreStoriesShown() const;
    int characterColumns() const { return m_characterColumns; }
    // Whether `preview` is already in the library: the names compared without case and without
    // leading or trailing characters that are not letters or digits.
    bool isInstalled(const TDStoryPreview &preview) const;

private:
    void buildWindow() override;
    void windowDidLoad() override;
    void showProjectsPanel(bool runBeforeKey);
    void showProjectLabel();
    void fillStories();
    void fillPreviews();
    void fillCharacters(TDStory *story);
    void collectFilterTitles();
    void projectsSessionEnded();
    TDStory *shownStory();

    TDStoryManager &m_storyManager;
    TDProjectsController &m_projects;

    TDCollectionView *m_collectionView = nullptr;
    TDColorView *m_highlightView = nullptr;
    QWidget *m_storyDetailView = nullptr;
    QLabel *m_nameField = nullptr;
    QLabel *m_synopsisField = nullptr;
    QLabel *m_authorField = nullptr;
    QLabel *m_pagesField = nullptr;
    QLabel *m_wordsField = nullptr;
    QLabel *m_levelField = nullptr;
    QScrollArea *m_charactersScroll = nullptr;
    QWidget *m_charactersView = nullptr;
    QWidget *m_activityView = nullptr;
    bool m_forceShowProjectPanel = false;
    QPushButton *m_nextButton = nullptr;
    QLabel *m_catalogueNote = nullptr; // says that no online catalogue is set up
    QPushButton *m_installButton = nullptr;
    QWidget *m_myStoriesView = nullptr;
    QWidget *m_moreStoriesView = nullptr;
    QPushButton *m_myStoriesButton = nullptr;
    QPushButton *m_moreStoriesButton = nullptr;
    TDCollectionView *m_collectionViewAlt = nullptr;
    TDColorView *m_highlightViewAlt = nullptr;
    QLineEdit *m_titleField = nullptr;
    QComboBox *m_gradeComboBox = nullptr;
    QComboBox *m_authorComboBox = nullptr;
    QComboBox *m_characterComboBox = nullptr;
    std::vector<TDStoryPreview *> m_filteredStoryPreview;
    int m_characterColumns = 1;
    bool m_loaded = false;
};
