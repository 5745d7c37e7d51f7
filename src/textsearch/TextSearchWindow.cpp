/*
 * Builds the text search window and wires it into the main window. Typing restarts a short
 * single-shot timer; when it fires, runSearch queries PageTextStore through the main connection,
 * keeps the hits and fills the table, whose text column HighlightDelegate draws as HTML. Opening a
 * result asks the Session to show that document and page in the list, and raises the main window
 * only when the list reports it did. installTextSearch creates the window, its menu item and
 * Ctrl+F shortcut and, when asked, a PageTextWorker whose unavailable signal feeds the window's
 * status line; removeTextSearch deletes both.
 */
#include "TextSearchWindow.h"

#include "PageTextWorker.h"
#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "session/Session.h"
#include "data/Connection.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "data/EventLog.h"
#include "ocr/PageRecognizer.h"
#include "widgets/DbGridView.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Column order of the results table; ColumnCount is the number of columns and the size each row's
// cell list must have.
enum Column { ColType, ColNumber, ColDate, ColPage, ColText, ColumnCount };

// Draws a cell's text as HTML, so that the matched words show in bold.
class HighlightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the item's frame, background and selection with the text cleared, then lays the text
    // out as HTML in a QTextDocument placed at the cell's top-left and clipped to the cell, so
    // markup in the text shows as formatting rather than as tags.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        opt.text.clear();
        // The view's own style when there is a view, so the background matches the other columns.
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(2);
        // One line per result, cut at the cell's edge like the other columns.
        QTextOption noWrap;
        noWrap.setWrapMode(QTextOption::NoWrap);
        doc.setDefaultTextOption(noWrap);
        doc.setHtml(html);
        painter->save();
        painter->translate(opt.rect.topLeft());
        painter->setClipRect(opt.rect.translated(-opt.rect.topLeft()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        // In a selected row the text takes the highlighted-text colour, as plain cells do.
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }
};

const QString kTitle = QStringLiteral("Поиск по тексту");

} // namespace

// Qt::Window makes it a top-level window with its own frame while still owned by its parent.
TextSearchWindow::TextSearchWindow(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("frmTextSearch"));
    setWindowTitle(kTitle);
    resize(760, 460);

    auto *caption = new QLabel(QStringLiteral("Слова из текста страниц, номер или тип документа:"), this);
    edtSearchText = new QLineEdit(this);
    edtSearchText->setObjectName(QStringLiteral("edtSearchText"));
    edtSearchText->setClearButtonEnabled(true);
    edtSearchText->setPlaceholderText(QStringLiteral("например: назначение ответственного"));
    edtSearchText->setAccessibleName(QStringLiteral("Слова из текста страниц, номер или тип документа"));
    caption->setBuddy(edtSearchText);

    lblSearchStatus = new QLabel(this);
    lblSearchStatus->setObjectName(QStringLiteral("lblSearchStatus"));
    lblSearchStatus->setWordWrap(true);

    tblResults = new QTableWidget(0, ColumnCount, this);
    tblResults->setObjectName(QStringLiteral("tblResults"));
    tblResults->setAccessibleName(QStringLiteral("Найденные страницы"));
    tblResults->setHorizontalHeaderLabels(
        {QStringLiteral("Тип"), QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Стр."), QStringLiteral("Текст")});
    tblResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblResults->setSelectionMode(QAbstractItemView::SingleSelection);
    tblResults->verticalHeader()->hide();
    tblResults->setWordWrap(false);
    tblResults->setItemDelegateForColumn(ColText, new HighlightDelegate(tblResults));
    tblResults->horizontalHeader()->setStretchLastSection(true);
    tblResults->setColumnWidth(ColType, 130);
    tblResults->setColumnWidth(ColNumber, 90);
    tblResults->setColumnWidth(ColDate, 90);
    tblResults->setColumnWidth(ColPage, 45);
    // Both the table and the box are filtered so Enter, Down and Escape work as eventFilter
    // handles them.
    tblResults->installEventFilter(this);
    edtSearchText->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(edtSearchText);
    layout->addWidget(lblSearchStatus);
    layout->addWidget(tblResults, 1);

    // Each edit by the user restarts the single-shot timer, so the search runs once, TypingPauseMs
    // after the last keystroke; textEdited is not emitted for text set by code.
    m_typing->setSingleShot(true);
    m_typing->setInterval(TypingPauseMs);
    connect(edtSearchText, &QLineEdit::textEdited, m_typing, qOverload<>(&QTimer::start));
    connect(m_typing, &QTimer::timeout, this, [this] { runHandler([this] { runSearch(); }); });
    // Both Enter on a row and a double click open that row's result.
    connect(tblResults, &QTableWidget::cellActivated, this, [this](int row, int) { runHandler([this, row] { openResult(row); }); });
    connect(tblResults, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { runHandler([this, row] { openResult(row); }); });

    // Shows missing recognition components from the start, before any worker reports.
    setRecognitionProblem(PageRecognizer::missingComponents());
}

// The message replaces whatever the status line showed, and an empty one clears it. The log gets
// it only when it differs from the last one, so the same problem reported again in a row is logged
// once.
void TextSearchWindow::setRecognitionProblem(const QString &why)
{
    // Said in the window, and once in the log for whoever looks into why pages are not found.
    if (!why.isEmpty() && why != m_recognitionProblem)
        EventLog::write(QStringLiteral("Предупреждение: ") + why);
    m_recognitionProblem = why;
    lblSearchStatus->setText(why);
}

void TextSearchWindow::showSearch()
{
    show();
    raise();
    activateWindow();
    edtSearchText->setFocus(Qt::ShortcutFocusReason);
    edtSearchText->selectAll();
}

void TextSearchWindow::runSearch()
{
    // Stopping the timer keeps a pending pause from running the same search again, and lets
    // eventFilter tell from isActive that no search is pending.
    m_typing->stop();
    const QString query = edtSearchText->text().trimmed();
    Connection &con = *m_ctx.dmMain->conADOMain;
    PageTextStore store(con.database(), con.dialect());
    // Checked once per window: when the version found at sign-in is older than the text schema,
    // the tables are made sure of before the first search.
    if (!m_schemaReady) {
        // The version read when the session opened will do: no trip to a far server for it.
        if (con.schemaVersionFound() < PageTextStore::TextSchemaVersion)
            store.ensureSchema();
        m_schemaReady = true;
    }
    // An empty box gives no hits without asking the store.
    m_hits = query.isEmpty() ? QVector<PageTextStore::Hit>() : store.search(query, m_ctx.dmMain->readRouting);
    showHits(PageTextStore::searchWords(query));
    // Example: 12 hits give the found-pages count; MaxHits hits or more give the first-N message
    // asking for a narrower query. A recognition problem, when set, comes first, followed by a
    // space and that status.
    QString status;
    if (query.isEmpty())
        status.clear();
    else if (m_hits.isEmpty())
        status = QStringLiteral("Ничего не найдено.");
    else if (m_hits.size() >= PageTextStore::MaxHits)
        status = QStringLiteral("Показаны первые %1 страниц; уточните запрос.").arg(m_hits.size());
    else
        status = QStringLiteral("Найдено страниц: %1.").arg(m_hits.size());
    if (!m_recognitionProblem.isEmpty())
        status = m_recognitionProblem + (status.isEmpty() ? QString() : u' ' + status);
    lblSearchStatus->setText(status);
}

void TextSearchWindow::showHits(const QStringList &words)
{
    // Setting the row count to 0 first drops the old items, so no cell from an earlier search
    // survives into the new rows.
    tblResults->setRowCount(0);
    tblResults->setRowCount(int(m_hits.size()));
    for (int row = 0; row < m_hits.size(); ++row) {
        const PageTextStore::Hit &h = m_hits[row];
        // A page without recognised text shows an italic note instead of a snippet; the tooltip
        // holds at most the first 1000 characters of the text.
        const QString snippet = h.pageText.isEmpty() ? QStringLiteral("<i>текст страницы не распознан</i>") : textSnippet(h.pageText, words);
        const QStringList cells{h.type, h.number, h.date.toString(QStringLiteral("dd.MM.yyyy")), QString::number(h.pageNo), snippet};
        for (int col = 0; col < ColumnCount; ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            if (col == ColText)
                item->setToolTip(h.pageText.left(1000));
            tblResults->setItem(row, col, item);
        }
    }
    // The first row is selected so that Enter in the box opens it.
    if (!m_hits.isEmpty())
        tblResults->selectRow(0);
}

// Rows outside the hits are ignored. The session returns true only when the list answered the
// request and now stands on that document, with the scan id passed as the page; otherwise a
// warning names the document's number and date and the main window is not raised.
void TextSearchWindow::openResult(int row)
{
    if (row < 0 || row >= m_hits.size())
        return;
    const PageTextStore::Hit hit = m_hits[row];
    if (!m_ctx.session->showDocument(hit.docId, hit.scanId, hit.number)) {
        m_ctx.dialogs->warning(QStringLiteral("Документ № %1 от %2 не показан в списке документов.")
                                   .arg(hit.number, hit.date.toString(QStringLiteral("dd.MM.yyyy"))));
        return;
    }
    QWidget &main = *m_ctx.mainWindow;
    main.raise();
    main.activateWindow();
}

bool TextSearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in the box runs the search when one is pending or there are no hits yet, and
        // otherwise opens the current row, or the first row when there is none (currentRow -1
        // becomes 0).
        if (watched == edtSearchText && enter) {
            runHandler([this] {
                if (m_typing->isActive() || m_hits.isEmpty())
                    runSearch();
                else
                    openResult(std::max(0, tblResults->currentRow()));
            });
            return true;
        }
        if (watched == edtSearchText && key->key() == Qt::Key_Down) {
            // The results of what is typed, not of the text before the last pause.
            if (m_typing->isActive())
                runHandler([this] { runSearch(); });
            // Focus moves to the table only when there is a row to stand on; the key is consumed
            // either way.
            if (tblResults->rowCount() > 0) {
                tblResults->setCurrentCell(0, 0);
                tblResults->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
        // Escape from either the box or the table hides the window and keeps its search and
        // results.
        if (key->key() == Qt::Key_Escape) {
            hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The main window must be a QMainWindow, whose menu bar gets a new search menu. The shortcut's
// application-wide context makes Ctrl+F work from any window of the program.
void installTextSearch(AppContext &ctx, bool recognizeNewPages)
{
    QMainWindow &main = *qobject_cast<QMainWindow *>(ctx.mainWindow);
    ctx.frmTextSearch = new TextSearchWindow(ctx, &main);
    QMenu *menu = main.menuBar()->addMenu(QStringLiteral("Поиск"));
    menu->setObjectName(QStringLiteral("mnuSearch"));
    QAction *action = menu->addAction(kTitle);
    action->setObjectName(QStringLiteral("actTextSearch"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    action->setShortcutContext(Qt::ApplicationShortcut);
    TextSearchWindow *window = ctx.frmTextSearch;
    QObject::connect(action, &QAction::triggered, window, [window] { window->showSearch(); });
    // The worker is only created here, owned by the main window; it is not started.
    if (recognizeNewPages) {
        // Started by the shell once the clerk has signed in: a personal login's password is known only then.
        ctx.pageTextWorker = new PageTextWorker(ctx.dmMain->conADOMain->settings(), {}, &main);
        QObject::connect(ctx.pageTextWorker, &PageTextWorker::unavailable, window, &TextSearchWindow::setRecognitionProblem);
    }
}

// The worker goes first, so its destructor stops recognition and joins its thread before the
// window receiving its signals is deleted; nulling the pointers makes a second call delete
// nothing.
void removeTextSearch(AppContext &ctx)
{
    delete ctx.pageTextWorker;
    ctx.pageTextWorker = nullptr;
    delete ctx.frmTextSearch;
    ctx.frmTextSearch = nullptr;
}
