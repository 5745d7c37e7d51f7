// The data-aware widgets over real datasets on an embedded store: focus that
// follows the dataset both ways, in-place editing and posting, lookups, colours,
// grouping with footers, the bound image and the lookup box.
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "widgets/DatasetModel.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DbLookupBox.h"
#include "widgets/GroupedDatasetModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

namespace {

// A fresh store whose datasets use the data module's main connection, with
// the rows these tests arrange.
class Store : public TestStore {
public:
    // A document of a type (negative: none) dated 5 March 2026, 14:30:15.
    int addDocument(const QString &number, int type, bool important = false, int pages = 0)
    {
        // Every document gets the same fixed time stamp, so the date text compared in
        // gridContentStyleAndFormats is known; a negative type is passed on as a null QVariant,
        // which stores no type.
        return TestStore::addDocument(number, QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)),
                                      type < 0 ? QVariant() : QVariant(type), pages, important);
    }
    int addListRecord(int tabNo, const QDate &month, QVariant status, QVariant deb)
    {
        // Each list record has id_type 1 and DateIN at midnight of the given day, the field the
        // grouped views group on; status and deb may be null QVariants to leave those columns
        // empty.
        exec(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (1, ?, ?, ?, ?)"),
             {tabNo, stamp(QDateTime(month, QTime(0, 0))), status, deb});
        // The highest id is taken as the record just inserted.
        return scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Poly_Main")).toInt();
    }

    // The document list as the order registry reads it, editable like qryADOMain.
    Dataset *documents(const QString &order = QStringLiteral("id"))
    {
        auto *ds = new Dataset(QStringLiteral("qryDocs"), &con, &con);
        // order is appended as SQL, so a caller can pass "id DESC" for the reversed list.
        ds->setSql(QStringLiteral("SELECT id, Number, Page_Number, DT, Importance, id_type FROM Kelvra_Prikaz_Main ORDER BY ") + order);
        // Only these four fields are posted; Page_Number is selected but not listed, which is why
        // the "field not writable" row expects its column read-only.
        ds->setUpdateTarget(QStringLiteral("Kelvra_Prikaz_Main"), QStringLiteral("id"),
                            {{QStringLiteral("Number"), ParamType::String, 20},
                             {QStringLiteral("DT"), ParamType::DateTime},
                             {QStringLiteral("Importance"), ParamType::Boolean},
                             {QStringLiteral("id_type"), ParamType::Int16}});
        return ds;
    }
    Dataset *types()
    {
        auto *ds = new Dataset(QStringLiteral("tblTypes"), &con, &con);
        ds->setTable(QStringLiteral("Kelvra_Prikaz_Types"));
        return ds;
    }
    Dataset *listRecords()
    {
        auto *ds = new Dataset(QStringLiteral("qryList"), &con, &con);
        ds->setSql(QStringLiteral("SELECT id, TabNo, Status, Deb, DateIN FROM Kelvra_Poly_Main ORDER BY TabNo"));
        // Only Status and Deb are posted; TabNo and DateIN are shown but never written.
        ds->setUpdateTarget(QStringLiteral("Kelvra_Poly_Main"), QStringLiteral("id"),
                            {{QStringLiteral("Status"), ParamType::Boolean}, {QStringLiteral("Deb"), ParamType::Int32}});
        return ds;
    }

    Connection &con = *dm.conADOMain;
};

DbColumn column(const QString &name, const QString &caption, const QString &field, int width,
                DbColumn::Editor editor = DbColumn::Editor::Text, bool readOnly = false, bool visible = true)
{
    DbColumn c;
    c.name = name;
    c.caption = caption;
    c.field = field;
    c.width = width;
    c.editor = editor;
    c.readOnly = readOnly;
    c.visible = visible;
    return c;
}

QVector<DbColumn> documentColumns(DataSource *types)
{
    using E = DbColumn::Editor;
    // A lookup column shows the d_type of the types row whose id equals the document's id_type.
    DbColumn type = column(QStringLiteral("type"), QStringLiteral("Тип"), QStringLiteral("id_type"), 100, E::Lookup);
    type.lookupSource = types;
    type.lookupKey = QStringLiteral("id");
    type.lookupDisplay = QStringLiteral("d_type");
    // Index order matters: gridColumnsStretchAndHide hides index 2, PageNumber, and compares the
    // widths of indexes 0 and 1; Date is read-only.
    return {type,
            column(QStringLiteral("Number"), QStringLiteral("Номер"), QStringLiteral("Number"), 55),
            column(QStringLiteral("PageNumber"), QStringLiteral("Стр."), QStringLiteral("Page_Number"), 40),
            column(QStringLiteral("Date"), QStringLiteral("Дата"), QStringLiteral("DT"), 115, E::DateTime, true),
            column(QStringLiteral("Importance"), QStringLiteral("Важно"), QStringLiteral("Importance"), 43, E::CheckBox)};
}

QVector<DbColumn> listColumns()
{
    using E = DbColumn::Editor;
    // DateIN is hidden here; the grouped grid groups on it and then shows only the other three
    // columns.
    return {column(QStringLiteral("TabNo"), QStringLiteral("Табельный №"), QStringLiteral("TabNo"), 38, E::Text, true),
            column(QStringLiteral("Status"), QStringLiteral("Статус"), QStringLiteral("Status"), 0, E::CheckBox),
            column(QStringLiteral("Deb"), QStringLiteral("Долг"), QStringLiteral("Deb"), 25),
            column(QStringLiteral("DateIN"), QStringLiteral("Дата прохождения"), QStringLiteral("DateIN"), 60,
                   E::DateTime, true, false)};
}

// Collects what the application's handler wrapper would show.
struct ErrorLog {
    QStringList messages;
    DbGridView::HandlerWrapper wrapper()
    {
        // Runs the handler and turns a DbError into a recorded message, as the application would
        // show it; other exceptions are not caught here.
        return [this](const std::function<void()> &work) {
            try {
                work();
            } catch (const DbError &e) {
                messages << e.message();
            }
        };
    }
};

void clickCell(QAbstractItemView *view, const QModelIndex &index)
{
    QVERIFY(index.isValid());
    // Scrolling first puts the cell inside the viewport, so the centre of its visual rectangle is
    // a point the click can reach.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Where the delegate draws the check box of a cell.
QPoint checkBoxPoint(QAbstractItemView *view, const QModelIndex &index)
{
    // Check boxes sit in the middle of their cell.
    return view->visualRect(index).center();
}

// Counts a widget's paints.
class PaintCounter : public QObject {
public:
    // Counting starts at installation.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets every paint go through to the widget.
        return false;
    }
};

void showView(QWidget *widget)
{
    // Shown and made active, so key clicks reach the view's focus and mouse clicks land on
    // laid-out cells.
    widget->resize(600, 300);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    widget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(widget));
}

QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return KelvraFixture::jpeg(image);
}

// A small real JPEG whose frame header claims 60000 x 60000 pixels.
QByteArray hostileJpeg()
{
    QByteArray bytes = jpegBytes(16, 16);
    // Starts past the two-byte start-of-image marker and needs i + 8, the last byte written,
    // inside the array; a frame header marker is 0xFF followed by 0xC0, 0xC1 or 0xC2.
    for (int i = 2; i + 8 < bytes.size(); ++i) {
        const auto marker = uchar(bytes[i + 1]);
        if (uchar(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            // Marker, length (2), precision (1), height (2), width (2).
            bytes[i + 5] = char(0xEA);
            bytes[i + 6] = char(0x60);
            bytes[i + 7] = char(0xEA);
            bytes[i + 8] = char(0x60);
            return bytes;
        }
    }
    // Aborts the whole test run, since the hostile image rows depend on this header.
    qFatal("no frame header in the JPEG");
}

} // namespace


class TestWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gridFocusFollowsDatasetBothWays();
    void gridTextEditing_data();
    void gridTextEditing();
    void gridCheckBoxEditPostsBool();
    void gridPostErrorGoesThroughWrapper();
    void gridLookupColumn();
    void gridContentStyleAndFormats();
    void gridColumnsStretchAndHide();
    void groupedGridGroupsAndFooters();
    void groupedGridFocusAndEditing();
    void groupedGridRequeryPaintsOnce();
    void modelsPassTester();
    void keptCellDrawingPaintsAsTheStyle_data();
    void keptCellDrawingPaintsAsTheStyle();
    void image_data();
    void image();
    void imageFollowsCurrentRowAndClicks();
    void lookupBoxKeepsKeyAcrossRefill();
};

void TestWidgets::gridFocusFollowsDatasetBothWays()
{
    Store store;
    const int first = store.addDocument(QStringLiteral("1"), 1);
    store.addDocument(QStringLiteral("2"), 2);
    const int third = store.addDocument(QStringLiteral("3"), 3);
    Dataset *docs = store.documents();
    // The same documents in reverse id order, used later to rebind the grid.
    Dataset *reversed = store.documents(QStringLiteral("id DESC"));
    DataSource source(QStringLiteral("dsMain"), docs);

    DbGridView grid;
    grid.setColumns(documentColumns(nullptr));
    grid.setDataSource(&source);
    showView(&grid);
    QSignalSpy focus(&grid, &DbGridView::focusedRecordChanged);

    // Opening the bound dataset emits once and puts the grid on its first row.
    docs->open();
    QCOMPARE(focus.count(), 1);
    QCOMPARE(grid.currentIndex().row(), 0);

    // The user: a click and a key move the dataset.
    clickCell(&grid, grid.indexOfRow(2));
    // The click moves the dataset to row 2, the third document.
    QCOMPARE(docs->currentRow(), 2);
    QCOMPARE(docs->field(QStringLiteral("id")).toInt(), third);
    QCOMPARE(focus.count(), 2);
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    QCOMPARE(docs->currentRow(), 1);
    QCOMPARE(focus.count(), 3);
    QVERIFY(grid.selectionModel()->isRowSelected(1, {}));

    // The dataset: moving and locating move the focus.
    docs->moveTo(2);
    // Moving the dataset from code moves the grid's current row and emits once.
    QCOMPARE(grid.currentIndex().row(), 2);
    QCOMPARE(focus.count(), 4);
    QVERIFY(docs->locate(QStringLiteral("id"), first));
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(focus.count(), 5);

    // A requery stands on the first row again: once, even though the row number is unchanged.
    docs->requery();
    // Row 0 before and after; the signal still counts it as a new record.
    QCOMPARE(focus.count(), 6);
    QCOMPARE(grid.currentIndex().row(), 0);

    // Rebinding to another dataset: once, on its current record.
    reversed->open();
    // reversed is opened before binding, so the grid takes it over on its current record.
    source.setDataSet(reversed);
    QCOMPARE(focus.count(), 7);
    QCOMPARE(grid.currentIndex().row(), 0);
    // In reverse id order row 0 is the third document, number "3".
    QCOMPARE(grid.model()->data(grid.indexOf(0, QStringLiteral("Number"))).toString(), QStringLiteral("3"));
    clickCell(&grid, grid.indexOfRow(1));
    QCOMPARE(reversed->currentRow(), 1);
    QCOMPARE(docs->currentRow(), 0);   // the old dataset is no longer driven
    QCOMPARE(focus.count(), 8);

    // Closing leaves no focused record.
    reversed->close();
    // Closing emits once more, this time with no record.
    QCOMPARE(focus.count(), 9);
    QCOMPARE(grid.model()->rowCount(), 0);
    QVERIFY(!grid.currentIndex().isValid());
}

void TestWidgets::gridTextEditing_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("editable");

    // Editing switched off makes every column read-only.
    QTest::newRow("editing off") << false << "Number" << false;
    QTest::newRow("editing on") << true << "Number" << true;
    // Date is set read-only in documentColumns.
    QTest::newRow("read-only column") << true << "Date" << false;
    // Page_Number is not among the posted fields.
    QTest::newRow("field not writable") << true << "PageNumber" << false;
}

void TestWidgets::gridTextEditing()
{
    QFETCH(bool, editing);
    QFETCH(QString, column);
    QFETCH(bool, editable);

    Store store;
    const int doc = store.addDocument(QStringLiteral("17"), 1, false, 3);
    store.addDocument(QStringLiteral("18"), 1);
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    ErrorLog errors;
    DbGridView grid;
    grid.setHandlerWrapper(errors.wrapper());
    grid.setColumns(documentColumns(nullptr));
    grid.setDataSource(&source);
    grid.setEditingEnabled(editing);
    showView(&grid);

    const QModelIndex cell = grid.indexOf(0, column);
    // The model's editable flag must match the row's expectation before any key is pressed.
    QCOMPARE(bool(grid.model()->flags(cell) & Qt::ItemIsEditable), editable);

    // The user: goes to the cell, F2, types, Enter, then leaves the row.
    clickCell(&grid, grid.indexOf(1, column));
    // Row 1 first, then Up, so the cell becomes current by keyboard movement within the column.
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    QCOMPARE(grid.currentIndex(), cell);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // F2 opens a line edit only on an editable cell; otherwise the view keeps focus and no editor
    // exists.
    QCOMPARE(editor != nullptr, editable);
    if (editor) {
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();   // the delegate commits on a queued call
        QVERIFY(docs->isEditing());
        // Not saved until the row is left.
        QCOMPARE(store.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toString(),
                 QStringLiteral("17"));
    }
    // Leaving the row posts the pending edit, so the stored number changes only now.
    clickCell(&grid, grid.indexOfRow(1));
    QCOMPARE(docs->currentRow(), 1);
    QVERIFY(!docs->isEditing());
    QVERIFY(errors.messages.isEmpty());
    QCOMPARE(store.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toString(),
             editable ? QStringLiteral("5") : QStringLiteral("17"));
    // Page_Number keeps its 3 in every row: the post writes no field outside the update list.
    QCOMPARE(store.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 3);
}

void TestWidgets::gridCheckBoxEditPostsBool()
{
    Store store;
    const int doc = store.addDocument(QStringLiteral("1"), 1, false);
    store.addDocument(QStringLiteral("2"), 1, true);
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    DbGridView grid;
    grid.setColumns(documentColumns(nullptr));
    grid.setDataSource(&source);
    showView(&grid);

    const QModelIndex cell = grid.indexOf(0, QStringLiteral("Importance"));
    // Importance is read as a check state, row 0 unchecked and row 1 checked.
    QCOMPARE(grid.model()->data(cell, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(grid.model()->data(grid.indexOf(1, QStringLiteral("Importance")), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The display text is empty, so no true or false is written beside the box.
    QCOMPARE(grid.model()->data(cell).toString(), QString());

    // Editing off: a click on the box changes nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, checkBoxPoint(&grid, cell));
    QVERIFY(!docs->isEditing());

    // Turning editing on makes the cell checkable, and the same click now toggles it.
    grid.setEditingEnabled(true);
    QVERIFY(grid.model()->flags(cell) & Qt::ItemIsUserCheckable);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, checkBoxPoint(&grid, cell));
    QVERIFY(docs->isEditing());
    QCOMPARE(docs->field(QStringLiteral("Importance")), QVariant(true));
    QCOMPARE(grid.model()->data(cell, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    clickCell(&grid, grid.indexOf(1, QStringLiteral("Number")));
    QVERIFY(!docs->isEditing());
    QCOMPARE(store.scalar(QStringLiteral("SELECT Importance FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 1);
    // The Boolean field is stored as integer 1, not as text.
    QCOMPARE(store.scalar(QStringLiteral("SELECT typeof(Importance) FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toString(),
             QStringLiteral("integer"));
}

void TestWidgets::gridPostErrorGoesThroughWrapper()
{
    Store store;
    const int doc = store.addDocument(QStringLiteral("1"), 1);
    store.addDocument(QStringLiteral("2"), 1);
    // The trigger refuses every update, so any post of an edited row fails with that text.
    store.exec(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON Kelvra_Prikaz_Main "
                              "BEGIN SELECT RAISE(ABORT, 'refused by the server'); END"));
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    ErrorLog errors;
    DbGridView grid;
    grid.setColumns(documentColumns(nullptr));
    grid.setDataSource(&source);
    grid.setEditingEnabled(true);
    showView(&grid);
    QSignalSpy focus(&grid, &DbGridView::focusedRecordChanged);

    const QModelIndex cell = grid.indexOf(0, QStringLiteral("Importance"));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, checkBoxPoint(&grid, cell));
    QVERIFY(docs->isEditing());

    // Without a wrapper the error is logged, never thrown through the event loop.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused by the server")));
    // The move fails: the dataset stays on row 0 in edit mode.
    clickCell(&grid, grid.indexOfRow(1));
    QCOMPARE(docs->currentRow(), 0);
    QVERIFY(docs->isEditing());
    // The view may first show row 1 and be put back only after queued events, so the check waits
    // for row 0.
    QTRY_COMPARE(grid.currentIndex().row(), 0);

    // With the wrapper the user sees the server's text; the focus stays on the edited row.
    grid.setHandlerWrapper(errors.wrapper());
    // The same refused move, now reported through the wrapper.
    clickCell(&grid, grid.indexOfRow(1));
    QCOMPARE(errors.messages.size(), 1);
    QVERIFY(errors.messages.first().contains(QStringLiteral("refused by the server")));
    QCOMPARE(docs->currentRow(), 0);
    QTRY_COMPARE(grid.currentIndex().row(), 0);
    // The record never changed, so neither refused move sent a focus signal.
    QCOMPARE(focus.count(), 0);

    // Escape drops the change; then the row can be left and nothing was written.
    QTest::keyClick(grid.viewport(), Qt::Key_Escape);
    // Escape cancels the dataset's edit, dropping the toggled value.
    QVERIFY(!docs->isEditing());
    clickCell(&grid, grid.indexOfRow(1));
    QCOMPARE(docs->currentRow(), 1);
    // Now the move succeeds and emits once.
    QCOMPARE(focus.count(), 1);
    // The trigger never let the value through, so Importance is still 0.
    QCOMPARE(store.scalar(QStringLiteral("SELECT Importance FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 0);
}

void TestWidgets::gridLookupColumn()
{
    Store store;
    const int doc = store.addDocument(QStringLiteral("1"), 1);
    // Type 99 has no row in the types table.
    store.addDocument(QStringLiteral("2"), 99);
    // -1 stores a null type.
    store.addDocument(QStringLiteral("3"), -1);
    Dataset *types = store.types();
    types->open();
    DataSource typeSource(QStringLiteral("dsTypes"), types);
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    DbGridView grid;
    grid.setHandlerWrapper(ErrorLog().wrapper());
    grid.setColumns(documentColumns(&typeSource));
    grid.setDataSource(&source);
    showView(&grid);

    auto typeText = [&](int row) { return grid.model()->data(grid.indexOf(row, QStringLiteral("type"))).toString(); };
    QCOMPARE(typeText(0), QStringLiteral("Инструктаж"));
    QCOMPARE(typeText(1), QString());   // a key no type has
    QCOMPARE(typeText(2), QString());   // no key

    // The names follow the lookup's dataset.
    store.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Types SET d_type = 'Вводный' WHERE id = 1"));
    // Requerying only the lookup's dataset is enough for the grid to show the new name.
    types->requery();
    QCOMPARE(typeText(0), QStringLiteral("Вводный"));

    // The in-place editor lists every type name and stores the key.
    grid.setEditingEnabled(true);
    // Row 1 then Up, as in gridTextEditing, to reach the lookup cell of row 0.
    clickCell(&grid, grid.indexOf(1, QStringLiteral("type")));
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget());
    QVERIFY(box);
    // The combo lists one entry per types record.
    QCOMPARE(box->count(), types->recordCount());
    QCOMPARE(box->currentText(), QStringLiteral("Вводный"));
    // Down writes the next type into the record at once, before Return: the grid already shows it.
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(typeText(0), QStringLiteral("Медосмотр"));
    QTest::keyClick(box, Qt::Key_Return);
    clickCell(&grid, grid.indexOfRow(1));
    // Leaving the row posts the chosen name's key, 2, not the name.
    QCOMPARE(store.scalar(QStringLiteral("SELECT id_type FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 2);
}

void TestWidgets::gridContentStyleAndFormats()
{
    Store store;
    store.addDocument(QStringLiteral("1"), 1, true);
    store.addDocument(QStringLiteral("2"), 1, false);
    // Document "2" is moved to midnight to check the date-only format.
    store.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET DT = '2026-12-01 00:00:00.000' WHERE Number = '2'"));
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    DbGridView grid;
    grid.setColumns(documentColumns(nullptr));
    grid.setDataSource(&source);
    const QAbstractItemModel *model = grid.model();

    // Date-time as day.month.year with the time; midnight shows the date alone.
    QCOMPARE(model->data(grid.indexOf(0, QStringLiteral("Date"))).toString(), QStringLiteral("05.03.2026 14:30:15"));
    QCOMPARE(model->data(grid.indexOf(1, QStringLiteral("Date"))).toString(), QStringLiteral("01.12.2026"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Номер"));
    // Column headers are centred.
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    const QColor skyBlue(166, 202, 240);
    const int number = grid.columnOf(QStringLiteral("Number"));
    // The style is asked per cell with the dataset, row and view column; nullopt leaves the cell
    // without a background.
    grid.setContentStyle([&](Dataset &ds, int row, int col) -> std::optional<QColor> {
        // Only the Number column of rows whose Importance is true turns sky blue, which here is
        // row 0.
        if (col == number && ds.value(row, ds.fieldIndex(QStringLiteral("Importance"))).toBool())
            return skyBlue;
        return std::nullopt;
    });
    QCOMPARE(model->data(grid.indexOf(0, QStringLiteral("Number")), Qt::BackgroundRole).value<QBrush>().color(), skyBlue);
    QVERIFY(!model->data(grid.indexOf(1, QStringLiteral("Number")), Qt::BackgroundRole).isValid());
    QVERIFY(!model->data(grid.indexOf(0, QStringLiteral("Date")), Qt::BackgroundRole).isValid());

    // A failing style leaves the cell plain; painting goes on.
    grid.setContentStyle([](Dataset &ds, int, int) -> std::optional<QColor> {
        // Reading a field that does not exist fails inside the style callback.
        ds.field(QStringLiteral("no such field"));
        return QColor(Qt::red);
    });
    // The model catches the failure, logs a warning mentioning the content style and returns no
    // background.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("content style")));
    QVERIFY(!model->data(grid.indexOf(0, QStringLiteral("Number")), Qt::BackgroundRole).isValid());
}

void TestWidgets::gridColumnsStretchAndHide()
{
    Store store;
    Dataset *docs = store.documents();
    docs->open();
    DataSource source(QStringLiteral("dsMain"), docs);
    DbGridView grid;
    QVector<DbColumn> columns = documentColumns(nullptr);
    // Index 2 is PageNumber.
    columns[2].visible = false;
    grid.setColumns(columns);
    grid.setDataSource(&source);
    showView(&grid);
    grid.resize(800, 300);
    // The viewport fills the frame once layout has settled, which also means no vertical scroll
    // bar takes width.
    QTRY_COMPARE(grid.viewport()->width(), grid.width() - 2 * grid.frameWidth());

    auto check = [&] {
        const QHeaderView *header = grid.horizontalHeader();
        QVERIFY(header->isSectionHidden(2));
        int total = 0;
        for (int c = 0; c < columns.size(); ++c)
            total += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
        // Visible columns share the viewport exactly, with no gap and no overflow.
        QCOMPARE(total, grid.viewport()->width());
        // Widths 100 and 55 keep their proportion.
        QVERIFY(qAbs(header->sectionSize(0) * 55 - header->sectionSize(1) * 100) <= 100);
    };
    // The tolerance of 100 allows one pixel of rounding: widths 200 and 110 give 200 * 55 - 110 *
    // 100 = 0, and 200 and 111 give exactly 100.
    check();
    docs->requery();   // a reset must not bring the hidden column back
    check();
    grid.resize(500, 300);
    // A narrower grid must keep the same rules.
    QTRY_COMPARE(grid.viewport()->width(), grid.width() - 2 * grid.frameWidth());
    check();

    // Narrow, as on the orders tab: the date and time still show whole, taken from the widest column.
    grid.resize(300, 300);
    QTRY_COMPARE(grid.viewport()->width(), grid.width() - 2 * grid.frameWidth());
    const QHeaderView *header = grid.horizontalHeader();
    const int date = grid.columnOf(QStringLiteral("Date"));
    // The date column is at least as wide as the full date-and-time text in the grid's font.
    QVERIFY(header->sectionSize(date) >= grid.fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")));
    int total = 0;
    for (int c = 0; c < columns.size(); ++c)
        total += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
    // Even so, the visible columns still add up to the viewport width.
    QCOMPARE(total, grid.viewport()->width());
}

void TestWidgets::groupedGridGroupsAndFooters()
{
    Store store;
    const QDate december(2026, 12, 1);
    const QDate november(2026, 11, 1);
    // By personnel number December comes first, but groups follow the month ascending.
    store.addListRecord(1, december, 0, 0);
    // Records 2, 3 and 5 fall in the earlier month, 1 and 4 in the later one.
    store.addListRecord(2, november, 1, 0);
    store.addListRecord(3, november, 0, 1);
    store.addListRecord(4, december, 0, 2);
    // Record 5 has null Status and Deb.
    store.addListRecord(5, november, QVariant(), QVariant());
    Dataset *list = store.listRecords();
    list->open();
    DataSource source(QStringLiteral("dsFlurView"), list);

    DbGroupedGridView grid;
    grid.setColumns(listColumns());
    // Grouping by DateIN takes that column out of the shown columns.
    grid.setGroupField(QStringLiteral("DateIN"));
    // Each footer shows its group's record count in the TabNo column.
    grid.setFooterCountColumn(QStringLiteral("TabNo"));
    grid.setDataSource(&source);
    // Red for any record whose Deb exceeds 1; only TabNo 4, with Deb 2, qualifies.
    grid.setContentStyle([](Dataset &ds, int row, int) -> std::optional<QColor> {
        if (ds.value(row, ds.fieldIndex(QStringLiteral("Deb"))).toInt() > 1)
            return QColor(Qt::red);
        return std::nullopt;
    });
    showView(&grid);
    QTreeView *tree = grid.treeView();
    const GroupedDatasetModel *model = grid.groupedModel();

    // The grouping column is not shown; the chip names it.
    QCOMPARE(model->columnCount(), 3);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{QStringLiteral("Табельный №"), QStringLiteral("Статус"), QStringLiteral("Долг")}));
    // The chip is a child label found by its object name.
    auto *chip = grid.findChild<QLabel *>(QStringLiteral("groupByChip"));
    QVERIFY(chip && chip->isVisible());
    QCOMPARE(chip->text(), QStringLiteral("Дата прохождения"));

    // Group, footer, group, footer; each footer counts its group under TabNo.
    QCOMPARE(model->rowCount(), 4);
    // Group captions join the column caption and the formatted date, earlier month first.
    QCOMPARE(model->data(model->groupIndex(0)).toString(), QStringLiteral("Дата прохождения : 01.11.2026"));
    QCOMPARE(model->data(model->groupIndex(1)).toString(), QStringLiteral("Дата прохождения : 01.12.2026"));
    // The earlier group holds three records, the later one two.
    QCOMPARE(model->rowCount(model->groupIndex(0)), 3);
    QCOMPARE(model->rowCount(model->groupIndex(1)), 2);
    QCOMPARE(model->data(model->footerIndex(0, 0)).toString(), QStringLiteral("3"));
    QCOMPARE(model->data(model->footerIndex(1, 0)).toString(), QStringLiteral("2"));
    // Within a group records keep dataset order, so the first record of the earlier group is TabNo
    // 2.
    QCOMPARE(model->data(model->index(0, 0, model->groupIndex(0))).toString(), QStringLiteral("2"));
    // The later group's second record is TabNo 4, dataset row 3 in TabNo order.
    QCOMPARE(model->datasetRow(model->index(1, 0, model->groupIndex(1))), 3);
    // Group and footer rows have no dataset row.
    QCOMPARE(model->datasetRow(model->groupIndex(0)), -1);
    QCOMPARE(model->datasetRow(model->footerIndex(0)), -1);
    // Group rows cannot be selected.
    QVERIFY(!(model->flags(model->groupIndex(0)) & Qt::ItemIsSelectable));

    // Colours for records only.
    QCOMPARE(model->data(grid.indexOf(3, QStringLiteral("Deb")), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    // Row 0 is TabNo 1 with Deb 0, so it has no colour.
    QVERIFY(!model->data(grid.indexOf(0, QStringLiteral("Deb")), Qt::BackgroundRole).isValid());
    QVERIFY(!model->data(model->groupIndex(0), Qt::BackgroundRole).isValid());

    // Expanded at first; a collapsed group keeps its footer on screen.
    QVERIFY(tree->isExpanded(model->groupIndex(0)));
    QVERIFY(tree->isExpanded(model->groupIndex(1)));
    tree->collapse(model->groupIndex(0));
    // The collapsed group's records are not laid out.
    QVERIFY(tree->visualRect(model->index(0, 0, model->groupIndex(0))).isEmpty());
    const QRect footer = tree->visualRect(model->footerIndex(0));
    QVERIFY(!footer.isEmpty());
    QVERIFY(tree->viewport()->rect().contains(footer.center()));
    // The footer sits directly under the group caption.
    QCOMPARE(footer.top(), tree->visualRect(model->groupIndex(0)).bottom() + 1);

    // A requery regroups and expands again.
    store.addListRecord(6, QDate(2026, 10, 1), 0, 0);
    // The new record's earlier month becomes the first group.
    list->requery();
    // Three groups, each a caption row and a footer row, make 6.
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(model->data(model->groupIndex(0)).toString(), QStringLiteral("Дата прохождения : 01.10.2026"));
    QCOMPARE(model->data(model->footerIndex(0, 0)).toString(), QStringLiteral("1"));
    QVERIFY(tree->isExpanded(model->groupIndex(0)));
}

// A requery of a list longer than its box hides the scroll bar with the old rows
// and shows it with the new ones. The columns must come out as they were, with
// no resize on the way: each resize has the whole list painted again a moment
// after the refresh.
void TestWidgets::groupedGridRequeryPaintsOnce()
{
    Store store;
    // Sixty records alternating between two months, 30 to a group, more than a 300-pixel box can
    // show.
    for (int number = 1; number <= 60; ++number)
        store.addListRecord(number, QDate(2026, 11 + number % 2, 1), 0, 0);
    Dataset *list = store.listRecords();
    list->open();
    DataSource source(QStringLiteral("dsFlurView"), list);
    DbGroupedGridView grid;
    grid.setColumns(listColumns());
    grid.setGroupField(QStringLiteral("DateIN"));
    grid.setDataSource(&source);
    showView(&grid);
    QTreeView *tree = grid.treeView();
    // Waits until the list overflows and the scroll bar appears.
    QTRY_VERIFY(tree->verticalScrollBar()->isVisible());
    // Flushes layout work left from showing, so it is not counted below.
    QCoreApplication::processEvents();

    QVector<int> sizes;
    for (int c = 0; c < tree->header()->count(); ++c)
        sizes << tree->header()->sectionSize(c);
    // Section resizes and paints are measured only from the requery on.
    QSignalSpy resized(tree->header(), &QHeaderView::sectionResized);
    PaintCounter paints(tree->viewport());
    list->requery();
    // Several short passes give queued relayouts and repaints the chance to happen before
    // counting.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    QCOMPARE(resized.count(), 0);
    // The whole refresh costs exactly one paint of the viewport.
    QCOMPARE(paints.count, 1);
    for (int c = 0; c < tree->header()->count(); ++c)
        QCOMPARE(tree->header()->sectionSize(c), sizes[c]);
    QVERIFY(tree->verticalScrollBar()->isVisible());
}

void TestWidgets::groupedGridFocusAndEditing()
{
    Store store;
    store.addListRecord(1, QDate(2026, 12, 1), 0, 0);
    const int second = store.addListRecord(2, QDate(2026, 11, 1), 0, 3);
    store.addListRecord(3, QDate(2026, 12, 1), 0, 0);
    Dataset *list = store.listRecords();
    DataSource source(QStringLiteral("dsFlurView"), list);
    ErrorLog errors;
    DbGroupedGridView grid;
    grid.setHandlerWrapper(errors.wrapper());
    grid.setColumns(listColumns());
    grid.setGroupField(QStringLiteral("DateIN"));
    grid.setFooterCountColumn(QStringLiteral("TabNo"));
    grid.setDataSource(&source);
    showView(&grid);
    QTreeView *tree = grid.treeView();
    const GroupedDatasetModel *model = grid.groupedModel();
    QSignalSpy focus(&grid, &DbGroupedGridView::focusedRecordChanged);

    list->open();
    // Opening after binding emits once and puts the tree on dataset row 0.
    QCOMPARE(focus.count(), 1);
    QCOMPARE(model->datasetRow(tree->currentIndex()), 0);

    // Record rows move the dataset; group and footer rows do not.
    clickCell(tree, grid.indexOfRow(2));
    // indexOfRow takes a dataset row and returns its place in the tree.
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(focus.count(), 2);
    // Clicks on a group caption and on a footer leave the dataset where it was.
    clickCell(tree, model->groupIndex(1));
    clickCell(tree, model->footerIndex(0, 1));
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(focus.count(), 2);

    // The dataset moves the tree, also into a collapsed group.
    tree->collapse(model->groupIndex(0));
    // Dataset row 1 is TabNo 2, the only record of the earlier month, in the group just collapsed.
    list->moveTo(1);
    QCOMPARE(focus.count(), 3);
    // Only the row is compared, whatever column the tree keeps current.
    QCOMPARE(tree->currentIndex(), grid.indexOfRow(1).siblingAtColumn(tree->currentIndex().column()));
    // The group is expanded to show the current record.
    QVERIFY(tree->isExpanded(model->groupIndex(0)));

    // Only Status and Deb, and only with editing on.
    auto editable = [&](const QString &name) {
        const QModelIndex index = grid.indexOf(1, name);
        // A check box column is checkable rather than editable, so either flag counts.
        return bool(model->flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    };
    QVERIFY(!editable(QStringLiteral("Status")) && !editable(QStringLiteral("Deb")));
    grid.setEditingEnabled(true);
    QVERIFY(editable(QStringLiteral("Status")) && editable(QStringLiteral("Deb")));
    // TabNo stays read-only even with editing on.
    QVERIFY(!editable(QStringLiteral("TabNo")));

    const QModelIndex status = grid.indexOf(1, QStringLiteral("Status"));
    // Clicking Status of TabNo 2 starts editing that record.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxPoint(tree, status));
    QVERIFY(list->isEditing());
    // Rows are selected whole, so the arrow keys do not move between cells here.
    tree->setCurrentIndex(grid.indexOf(1, QStringLiteral("Deb")));
    // F2 on Deb opens a line edit on the same record, still in edit mode.
    QTest::keyClick(tree->viewport(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("0"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the delegate's queued commit reach the dataset.
    QCoreApplication::processEvents();
    // Moving to row 0 posts both changes in one go.
    clickCell(tree, grid.indexOfRow(0));
    QVERIFY(!list->isEditing());
    QVERIFY(errors.messages.isEmpty());
    // Status went from 0 to 1 and Deb from 3 to 0.
    QCOMPARE(store.scalar(QStringLiteral("SELECT Status FROM Kelvra_Poly_Main WHERE id = ?"), {second}).toInt(), 1);
    QCOMPARE(store.scalar(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main WHERE id = ?"), {second}).toInt(), 0);
}

void TestWidgets::modelsPassTester()
{
    Store store;
    store.addListRecord(1, QDate(2026, 12, 1), 0, 0);
    store.addListRecord(2, QDate(2026, 11, 1), QVariant(), 3);
    store.addListRecord(3, QDate(2026, 12, 1), 1, QVariant());
    Dataset *list = store.listRecords();
    Dataset *other = store.listRecords();
    DataSource source(QStringLiteral("dsFlurView"), list);

    DbGridView flat;
    DbGroupedGridView grouped;
    // The testers are attached before any setup, so every signal from binding, editing, requery,
    // rebinding, regrouping and closing is checked.
    QAbstractItemModelTester flatTester(flat.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester groupedTester(grouped.groupedModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    flat.setColumns(listColumns());
    flat.setDataSource(&source);
    flat.setEditingEnabled(true);
    grouped.setColumns(listColumns());
    grouped.setGroupField(QStringLiteral("DateIN"));
    grouped.setFooterCountColumn(QStringLiteral("TabNo"));
    grouped.setDataSource(&source);
    grouped.setEditingEnabled(true);

    list->open();
    list->moveTo(1);
    list->setField(QStringLiteral("Deb"), 0);
    list->requery();
    // Added after list was opened, so only other sees four records.
    store.addListRecord(4, QDate(2026, 10, 1), 0, 0);
    other->open();
    source.setDataSet(other);
    // An empty group field turns grouping off: four plain rows.
    grouped.setGroupField(QString());
    QCOMPARE(grouped.groupedModel()->rowCount(), 4);
    grouped.setGroupField(QStringLiteral("DateIN"));
    // Grouping again: three months give three captions and three footers.
    QCOMPARE(grouped.groupedModel()->rowCount(), 6);
    other->close();
    // Closing the bound dataset empties both models.
    QCOMPARE(flat.model()->rowCount(), 0);
    QCOMPARE(grouped.groupedModel()->rowCount(), 0);
}

// Cell texts drawn from the kept layouts look exactly as the style draws them,
// pixel for pixel, in every state a list cell can be in.
void TestWidgets::keptCellDrawingPaintsAsTheStyle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<bool>("checks");   // check boxes without text, one state to a row
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    QTest::newRow("Cyrillic, left") << QStringLiteral("Иванов Пётр Сергеевич") << left << false << false << 220 << false;
    QTest::newRow("number, right") << QStringLiteral("1015") << int(Qt::AlignRight | Qt::AlignVCenter) << false << false << 120 << false;
    QTest::newRow("date, centred") << QStringLiteral("05.03.2026 14:30:15") << int(Qt::AlignCenter) << false << false << 200 << false;
    QTest::newRow("selected") << QStringLiteral("Периодический") << left << true << false << 160 << false;
    QTest::newRow("bold group caption") << QStringLiteral("Дата : 01.03.2026") << left << false << true << 200 << false;
    QTest::newRow("wider than its cell") << QStringLiteral("Очень длинное название типа списка поликлиники") << left << false << false << 90 << false;
    QTest::newRow("top aligned") << QStringLiteral("12-К") << int(Qt::AlignLeft | Qt::AlignTop) << false << false << 80 << false;
    QTest::newRow("check boxes") << QString() << int(Qt::AlignCenter) << false << false << 60 << true;
    QTest::newRow("check boxes, a row selected") << QString() << int(Qt::AlignCenter) << true << false << 60 << true;
}

void TestWidgets::keptCellDrawingPaintsAsTheStyle()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(bool, selected);
    QFETCH(bool, bold);
    QFETCH(int, columnWidth);
    QFETCH(bool, checks);
    // State (row + column) % 3 gives each row two different states and uses each state twice in
    // the grid.
    const Qt::CheckState states[] = {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked};
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto *item = new QStandardItem(text);
            item->setTextAlignment(Qt::Alignment(alignment));
            QFont font;
            font.setBold(bold);
            item->setFont(font);
            // A background in the last row checks drawing over a coloured cell.
            if (row == 2)
                item->setBackground(QColor(166, 202, 240));
            if (checks) {
                item->setCheckable(true);
                item->setCheckState(states[(row + column) % 3]);
            }
            model.setItem(row, column, item);
        }
    }
    QTableView view;
    view.setWordWrap(false);   // as the program's grids
    // The editor factory returns none; only drawing is tested.
    auto *delegate = new DbColumnDelegate([](const QModelIndex &, int *) { return nullptr; }, &view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.setColumnWidth(0, columnWidth);
    view.resize(columnWidth * 2 + 60, 140);
    // A current cell makes the focus frame part of both images.
    view.setCurrentIndex(model.index(1, 1));
    if (selected)
        view.selectRow(0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QImage kept = view.viewport()->grab().toImage();
    // The second grab is drawn by the style alone, for comparison with the kept drawing.
    delegate->setKeptDrawing(false);
    const QImage styled = view.viewport()->grab().toImage();
    QCOMPARE(kept.size(), styled.size());
    if (!checks) {
        // Text cells must match pixel for pixel.
        QVERIFY(kept == styled);
        return;
    }
    // A kept check box is laid over the cell as a picture: its soft edges may
    // round one shade apart from the style drawing straight onto the cell.
    int largest = 0;
    // Collects the largest difference of any colour channel at any pixel.
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            const QRgb a = kept.pixel(x, y), b = styled.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(largest <= 1, qPrintable(QStringLiteral("off by %1").arg(largest)));
}

void TestWidgets::image_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<QSize>("expected");   // invalid: no picture

    // The same 3:4 shape as the 150 by 200 box, so scaling by one eighth fills it exactly.
    const QByteArray page = jpegBytes(1200, 1600);
    // Every box decodes at its own size, the small picture's setting or not.
    QTest::newRow("decoded at the box's size") << page << false << QSize(150, 200);
    QTest::newRow("reduced to the box") << page << true << QSize(150, 200);
    // Smaller than the box both ways, so it stays at its own size.
    QTest::newRow("small picture not enlarged") << jpegBytes(60, 80) << true << QSize(60, 80);
    QTest::newRow("garbage") << QByteArray("this is not a picture at all") << false << QSize();
    // The declared 60000 by 60000 frame must not be decoded; the row expects no picture.
    QTest::newRow("hostile header") << hostileJpeg() << false << QSize();
    QTest::newRow("hostile header reduced") << hostileJpeg() << true << QSize();
    // A null array is stored as a null of byte-array type, not as an empty value.
    QTest::newRow("null field") << QByteArray() << false << QSize();
}

void TestWidgets::image()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reduced);
    QFETCH(QSize, expected);

    Store store;
    const int doc = store.addDocument(QStringLiteral("1"), 1);
    store.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"),
               {doc, bytes.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes)});
    Dataset scans(QStringLiteral("qryScan"), &store.con);
    scans.setSql(QStringLiteral("SELECT id, id_doc, DocPageNo, DocScan FROM Kelvra_Prikaz_Scans ORDER BY DocPageNo"));
    scans.open();
    DataSource source(QStringLiteral("dsScan"), &scans);

    DbImage image;
    // Without a frame the whole 150 by 200 is picture area, matching the expected sizes.
    image.setFrameShape(QFrame::NoFrame);
    image.setReducedDecoding(reduced);
    image.setDataSource(&source, QStringLiteral("DocScan"));
    image.resize(150, 200);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));

    // The widget holds the field's bytes unchanged.
    QCOMPARE(image.bytes(), bytes);
    // Waits until decoding ends; it returns true in every row, also when no picture comes.
    QVERIFY(image.waitForPicture());
    QCOMPARE(image.image().isNull(), !expected.isValid());
    // A page whose bytes cannot be shown, or that has none, says so.
    QCOMPARE(image.failure().isEmpty(), expected.isValid());
    // Sizes compare in logical pixels, so the image size is divided by the device pixel ratio.
    if (expected.isValid())
        QCOMPARE(image.image().size() / image.devicePixelRatioF(), expected);
    image.grab();   // paints without trouble whatever the bytes were
}

void TestWidgets::imageFollowsCurrentRowAndClicks()
{
    Store store;
    const int doc = store.addDocument(QStringLiteral("1"), 1);
    store.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"),
               {doc, jpegBytes(40, 30)});
    store.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 2, ?)"),
               {doc, jpegBytes(20, 50)});
    // Builds a dataset of scan pages, narrowed by an optional filter.
    auto pages = [&](const QString &filter) {
        auto *ds = new Dataset(QStringLiteral("qryScan"), &store.con, &store.con);
        ds->setSql(QStringLiteral("SELECT id, DocPageNo, DocScan FROM Kelvra_Prikaz_Scans ") + filter + QStringLiteral(" ORDER BY DocPageNo"));
        return ds;
    };
    Dataset *scans = pages(QString());
    // No document has id -1, so this dataset opens empty.
    Dataset *none = pages(QStringLiteral("WHERE id_doc = -1"));
    scans->open();
    DataSource source(QStringLiteral("dsScan"), scans);
    DbImage image;
    image.setDataSource(&source, QStringLiteral("DocScan"));
    // The box is larger than both pictures, so each shows at its own size.
    image.resize(100, 100);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));

    auto shown = [&] {
        // -2 by -2 marks a wait that failed, distinct from the empty size of no picture.
        return image.waitForPicture() ? image.image().size() : QSize(-2, -2);
    };
    QCOMPARE(shown(), QSize(40, 30));
    scans->next();
    QCOMPARE(shown(), QSize(20, 50));
    // A requery goes back to the first page.
    scans->requery();
    QCOMPARE(shown(), QSize(40, 30));
    none->open();
    source.setDataSet(none);
    // An empty dataset shows no picture and no failure text, unlike the null field row of image.
    QVERIFY(shown().isEmpty());
    QVERIFY(image.failure().isEmpty());
    source.setDataSet(scans);
    QCOMPARE(shown(), QSize(40, 30));
    // Closing clears the picture.
    scans->close();
    QVERIFY(shown().isEmpty());

    QSignalSpy clicked(&image, &DbImage::clicked);
    // Only the left button counts as a click.
    QTest::mouseClick(&image, Qt::RightButton);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&image, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestWidgets::lookupBoxKeepsKeyAcrossRefill()
{
    Store store;
    for (const char *name : {"Флюорография", "Медосмотр", "Психиатр"})
        store.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Name) VALUES (?)"), {QString::fromUtf8(name)});
    // Each call makes a new dataset over the same table, for the rebinding below.
    auto typesTable = [&] {
        auto *ds = new Dataset(QStringLiteral("tblPolyTypes"), &store.con, &store.con);
        ds->setTable(QStringLiteral("Kelvra_Poly_Types"));
        return ds;
    };
    Dataset *types = typesTable();
    types->open();
    DataSource source(QStringLiteral("dsPolyTypes"), types);
    DbLookupBox box;
    box.setDataSource(&source, QStringLiteral("id"), QStringLiteral("Type_Name"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy changed(&box, &DbLookupBox::keyValueChanged);

    QCOMPARE(box.count(), 3);
    // Nothing is chosen at first: index -1, null key.
    QCOMPARE(box.currentIndex(), -1);
    QVERIFY(box.keyValue().isNull());

    // The user picks the second type.
    box.setFocus();
    // The first Down picks the first entry and the second picks the second; each emits, hence two
    // signals.
    QTest::keyClick(&box, Qt::Key_Down);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.currentText(), QStringLiteral("Медосмотр"));
    QCOMPARE(changed.count(), 2);
    const QVariant key = box.keyValue();
    QCOMPARE(key.toInt(), store.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = 'Медосмотр'")).toInt());

    // A refill that keeps the key is silent, also when rows around it change.
    store.exec(QStringLiteral("DELETE FROM Kelvra_Poly_Types WHERE Type_Name = 'Флюорография'"));
    // One other type removed and another added leave three entries, the chosen one still among
    // them.
    store.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Name) VALUES ('Окулист')"));
    types->requery();
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.currentText(), QStringLiteral("Медосмотр"));
    QCOMPARE(changed.count(), 2);
    // A fresh dataset on the same table, bound in place of the first.
    Dataset *again = typesTable();
    again->open();
    source.setDataSet(again);
    QCOMPARE(box.currentText(), QStringLiteral("Медосмотр"));
    QCOMPARE(changed.count(), 2);
    // Choosing the entry already chosen is no change.
    box.setCurrentIndex(box.findText(QStringLiteral("Медосмотр")));
    QCOMPARE(box.keyValue(), key);
    QCOMPARE(changed.count(), 2);

    // Selecting another row is a change; a refill that loses the key is too.
    box.setCurrentIndex(box.findText(QStringLiteral("Окулист")));
    QCOMPARE(box.keyValue().toInt(), store.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = 'Окулист'")).toInt());
    QCOMPARE(changed.count(), 3);
    // Removing the chosen type makes the next refill lose its key: no entry, null key, one more
    // signal.
    store.exec(QStringLiteral("DELETE FROM Kelvra_Poly_Types WHERE Type_Name = 'Окулист'"));
    again->requery();
    QCOMPARE(box.currentIndex(), -1);
    QVERIFY(box.keyValue().isNull());
    QCOMPARE(changed.count(), 4);
}

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
