#pragma once

// The frame of every page: an app bar (56 high: back button, title, actions, an optional search mode, a thin
// progress line while loading), an optional row of keyword chips, the body, and an optional floating action
// button at the bottom right. BaseScaffold is the short form with only a title, actions and a body.
//
// Back button: while searching it leaves the search; with a back action it writes the close log's steps
// around the action; otherwise it is shown when the page can be popped and sends a back request to the
// navigator. Search mode (pages given a search state): the search button opens a focused field whose every
// change calls onSearch; the close button clears a non-empty field (onSearch with "") and otherwise leaves;
// a back request while searching leaves the search instead of the page, and the application ignores back and
// close requests meanwhile. Keywords: addKeyword appends a keyword once, a chip's delete removes it, and the
// keywords callback hears the list after each change (and once after the page is built).

#include "models/app_bar_state.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CommonPopScope;
class IconButton;
class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QProgressBar;
class SystemBackBlock;
class WrapLayout;

// The page actions with 4 between each two and 8 after the last, in a row.
QWidget *genActions(const QList<QWidget *> &actions);

class CommonScaffold : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QWidget *titleWidget = nullptr; // shown instead of the title text
        QList<QWidget *> actions;
        QWidget *floatingActionButton = nullptr;
        std::optional<AppBarSearchState> searchState;
        std::function<void(const QStringList &)> onKeywords;
        std::function<void()> backAction;
        QWidget *customAppBar = nullptr; // replaces the whole app bar
        std::optional<QColor> background;
    };

    static constexpr int kAppBarHeight = 56;

    CommonScaffold(QWidget *body, Options options, QWidget *parent = nullptr);
    ~CommonScaffold() override;

    // The scaffold around `widget`, nearest first.
    static CommonScaffold *of(const QWidget *widget);

    void addKeyword(const QString &keyword);
    QStringList keywords() const
    {
        return m_keywords;
    }
    void handleExitSearching();
    bool isSearching() const;
    // A page built again with another search state: taken when it differs (by onSearch and query).
    void setSearchState(std::optional<AppBarSearchState> searchState);
    const std::optional<AppBarSearchState> &searchState() const
    {
        return m_searchState;
    }
    // The page's actions, replaced (the scaffold takes the widgets; the previous ones are deleted).
    void setActions(QList<QWidget *> actions);
    void setLoading(bool loading);
    bool isLoading() const
    {
        return m_loading;
    }
    bool isFabExtended() const
    {
        return m_fabExtended;
    }
    QWidget *body() const
    {
        return m_body;
    }
    // Made when a search first opens (none before): a page that is never searched does without it.
    QLineEdit *searchField() const
    {
        return m_searchField;
    }
    IconButton *backButton() const
    {
        return m_back;
    }

Q_SIGNALS:
    void keywordsChanged(const QStringList &keywords);
    void fabExtendedChanged(bool extended);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class AppBar;
    void makeSearchField();
    void updateAppBar();
    void pressBack();
    void openSearch();
    void pressClose();
    void clearSearch();
    void setKeywords(QStringList keywords);
    void rebuildKeywords();
    void watchScrolling();
    void setFabExtended(bool extended);
    void placeFab();
    void keepRoomForFab();

    Options m_options;
    QWidget *m_body;
    QWidget *m_appBar = nullptr;
    IconButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_searchField = nullptr;
    IconButton *m_searchButton = nullptr;
    IconButton *m_closeButton = nullptr;
    QWidget *m_actions = nullptr;
    QProgressBar *m_loadingBar = nullptr;
    QWidget *m_keywordArea;
    WrapLayout *m_keywordLayout;
    CommonPopScope *m_searchScope = nullptr;
    std::unique_ptr<SystemBackBlock> m_backBlock;
    std::optional<AppBarSearchState> m_searchState;
    QStringList m_keywords;
    bool m_loading = false;
    bool m_fabExtended = true;
    QList<QPointer<QAbstractScrollArea>> m_watched;
};

class BaseScaffold : public CommonScaffold
{
    Q_OBJECT
public:
    BaseScaffold(const QString &title, QList<QWidget *> actions, QWidget *body, QWidget *parent = nullptr);
};

// A back action for the scaffolds inside `owner` that were given none of their own.
class CommonScaffoldBackActionProvider : public QObject
{
    Q_OBJECT
public:
    CommonScaffoldBackActionProvider(QWidget *owner, std::function<void()> backAction);
    const std::function<void()> &backAction() const
    {
        return m_backAction;
    }
    // The nearest provider around `widget`, if any.
    static CommonScaffoldBackActionProvider *of(const QWidget *widget);

private:
    std::function<void()> m_backAction;
};
