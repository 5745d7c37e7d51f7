#pragma once

#include <QVector>
#include <QWidget>

#include "ocr/PageTextStore.h"

struct AppContext;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;
class QMenu;

// "Поиск по тексту": finds documents by the words of their recognised pages,
// their number or their type, as the user types. Choosing a result shows the
// document in the main list and that page in the small picture.
class TextSearchWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int TypingPauseMs = 250;

    explicit TextSearchWindow(AppContext &ctx, QWidget *parent = nullptr);

    QLineEdit *edtSearchText;
    QLabel *lblSearchStatus;
    QTableWidget *tblResults;

    // Shows the window with the search box focused and its text selected.
    void showSearch();
    // Runs the search for the box's text now (the typing pause skipped).
    void runSearch();
    // Shows the result of the given row in the main window.
    void openResult(int row);
    const QVector<PageTextStore::Hit> &hits() const { return m_hits; }

    // A message about recognition for the status line (language data missing).
    void setRecognitionProblem(const QString &why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showHits(const QStringList &words);
    AppContext &m_ctx;
    QTimer *m_typing;
    QVector<PageTextStore::Hit> m_hits;
    QString m_recognitionProblem;
    bool m_schemaReady = false;
};

// Builds the text search window, its menu item and shortcut, and (when asked)
// the background recognition of new pages.
void installTextSearch(AppContext &ctx, bool recognizeNewPages);
void removeTextSearch(AppContext &ctx);
