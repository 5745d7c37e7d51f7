// The application shell: program entry, start-up sequence, main window and
// the other windows' forms, the handler wrapper and the dialog service.
#include "fixture/KelvraFixture.h"
#include "data/EmbeddedStore.h"

#include "app/AppWindows.h"
#include "widgets/ErrorHandler.h"
#include "widgets/EventHooks.h"
#include "app/TfrmSelfUpdate.h"
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "doctypes/TfrmDocTypes.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DbLookupBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// Progress positions a successful start-up must record in TfrmMain::startupProgress, in this
// order. startUpOpensEveryDataset compares the whole vector. The failure rows of
// unreachableServerEndsTheProgram expect only the part reached before the error, either empty or
// just {10}.
const QVector<int> StartupPositions{10, 30, 40, 50, 60, 70, 80, 85, 90, 100};

// The datasets the start-up opens, in its order.
QVector<Dataset *> startupDatasets(TdmMain &dm)
{
    // startUpOpensEveryDataset checks each entry here for being open after start-up. A dataset
    // added to the start-up sequence but not to this list would go unchecked, so the two must be
    // kept in step.
    return {dm.Prog_Update, dm.qryADOScan, dm.tblTypes, dm.qryADOFindNbr, dm.qryADOFindDT, dm.qryADOMain,
            dm.qwrModtypes, dm.qryADOFlurView, dm.tblPolyMonth, dm.tblPolyTypes, dm.tblModPolyTypes};
}

// A property of a named control, with a few readings of our own:
// "caption" (text, title or window title), "hidden" (explicitly hidden),
// "pointSize", "bold", "blue" (blue text).
QVariant readProperty(QObject *object, const QByteArray &property)
{
    // For non-widget objects such as QAction or QTimer, widget is null. The widget-only readings
    // then return an invalid QVariant, which matches no expected value, so a row aimed at the
    // wrong kind of object fails instead of passing by accident.
    auto *widget = qobject_cast<QWidget *>(object);
    // The caption is tried in a fixed order: group box title, then menu title, then a top-level
    // window's title, and otherwise the "text" property. So labels, buttons and QActions give
    // their text, while a QMenu never falls through to "text".
    if (property == "caption") {
        if (auto *box = qobject_cast<QGroupBox *>(object))
            return box->title();
        if (auto *menu = qobject_cast<QMenu *>(object))
            return menu->title();
        if (widget && widget->isWindow())
            return widget->windowTitle();
        return object->property("text");
    }
    // This is the widget's own hidden state from isHidden, not whether it is on screen. Rows such
    // as cxlblLoading can therefore be read on a window the tests never show.
    if (property == "hidden")
        return widget ? QVariant(widget->isHidden()) : QVariant();
    if (property == "pointSize")
        return widget ? QVariant(widget->font().pointSize()) : QVariant();
    if (property == "bold")
        return widget ? QVariant(widget->font().bold()) : QVariant();
    // This only looks for the literal "color: #0000ff" in the widget's own style sheet. Blue set
    // through a palette, through a parent's sheet, or written another way reads false.
    if (property == "blue")
        return widget ? QVariant(widget->styleSheet().contains(QLatin1String("color: #0000ff"))) : QVariant();
    // Any other name falls through to Qt's property lookup, so rows may use real properties such
    // as "toolTip", "checked", "width" or "frameShape". An unknown name yields an invalid QVariant
    // and the row fails.
    return object->property(property.constData());
}

// Adds exactly one document, with Number '7' and the current local time as DT, then makes the main
// list include it. The closing tests rely on there being a single row: they edit row 0 and read
// Number back with an unfiltered SELECT.
void addDocumentForClosing(KelvraFixture &f)
{
    f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                         "VALUES ('7', 0, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'), 0, 1)"));
    // The row was written with plain SQL, past the list, so qryADOMain is requeried before the
    // form or the test edits it.
    f.dm().qryADOMain->requery();
}

} // namespace

// Takes the URLs the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs received, in arrival order. fileWrittenOpensFolder compares the whole list, so an extra
    // open request, or one for the file instead of its folder, fails it.
    QList<QUrl> opened;
public Q_SLOTS:
    // The slot name must stay "open": QDesktopServices::setUrlHandler is given that name and calls
    // the slot by it with the QUrl.
    void open(const QUrl &url) { opened << url; }
};

// QtTest runs each private slot as a test, in declaration order. A slot ending in _data supplies
// the rows for the test of the same name, and init and cleanupTestCase wrap them.
class TestShell : public QObject {
    Q_OBJECT

private:
    // One started program shared by the table tests that only read the forms.
    std::unique_ptr<KelvraFixture> m_shared;
    // Builds one default fixture on first use and returns it for every later call. The tests treat
    // a default-constructed fixture as an already started program. Only controls, gridColumns and
    // popUpMenus call this, and they only read forms, so sharing one program across their rows
    // saves repeated start-ups.
    KelvraFixture &shared()
    {
        if (!m_shared)
            m_shared = std::make_unique<KelvraFixture>();
        return *m_shared;
    }

private Q_SLOTS:
    // init runs before every test function and before every data row. The shared program is kept
    // only while the current function is one of the readers below. Consecutive reader rows
    // therefore reuse it, and any other test first destroys it so its windows and store do not
    // interfere.
    void init()
    {
        // The names must match the reader slots exactly; currentTestFunction returns the bare slot
        // name, without the row tag.
        static const QList<QByteArray> readers{"controls", "gridColumns", "popUpMenus"};
        if (!readers.contains(QByteArray(QTest::currentTestFunction())))
            m_shared.reset();
    }
    // Releases the shared program after the last test, whichever test ran last, while the
    // QApplication made by QTEST_MAIN still exists.
    void cleanupTestCase() { m_shared.reset(); }

    // With Start::No every form and the AppContext pointers exist, but nothing has been opened.
    // The test checks both connections, every dataset, an empty store folder, hidden windows and
    // idle timers. frmSelfUpdate stays null, because that window appears only during start-up (see
    // startUpWindowComesFirst).
    void creationTouchesNoDatabase()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        AppContext &app = f.app();
        QVERIFY(app.dmMain && app.frmMain && app.frmDocShow && app.frmDocTypes && app.frmPageNo
                && app.frmDocPageModyfi && app.frmPolyTypes);
        QCOMPARE(app.frmSelfUpdate, nullptr);
        QVERIFY(!f.dm().conADOMain->isConnected());
        QVERIFY(!f.dm().conADOUpdate->isConnected());
        for (Dataset *d : f.dm().datasets())
            QVERIFY2(!d->isOpen(), qPrintable(d->name()));
        // Not even the store files exist yet.
        QVERIFY(QDir(f.dir.path()).entryList(QDir::Files).isEmpty());
        // The static_casts give the braced list a single element type, so the range-for deduces
        // std::initializer_list<QWidget *>.
        for (QWidget *w : {static_cast<QWidget *>(app.frmMain), static_cast<QWidget *>(app.frmDocShow),
                           static_cast<QWidget *>(app.frmDocTypes), static_cast<QWidget *>(app.frmPageNo),
                           static_cast<QWidget *>(app.frmDocPageModyfi), static_cast<QWidget *>(app.frmPolyTypes)})
            QVERIFY2(!w->isVisible(), w->metaObject()->className());
        // These timers must not fire on their own: each starts idle and single-shot. tmrDataLoad
        // and tmrClose wait 100 ms, and tmrAPPTerminate waits 1 ms.
        for (QTimer *t : {named<QTimer>(f.main(), "tmrDataLoad"), named<QTimer>(f.main(), "tmrClose"), named<QTimer>(f.main(), "tmrAPPTerminate")}) {
            QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
            QVERIFY(t->isSingleShot());
        }
        QCOMPARE(named<QTimer>(f.main(), "tmrDataLoad")->interval(), 100);
        QCOMPARE(named<QTimer>(f.main(), "tmrClose")->interval(), 100);
        QCOMPARE(named<QTimer>(f.main(), "tmrAPPTerminate")->interval(), 1);
        // Page label and date boxes before any data.
        QCOMPARE(named<QLabel>(f.main(), "cxlblDocPageNo")->text(), QStringLiteral("1"));
        // Before any data, the three date boxes display a single space rather than a date.
        // Start-up later sets cxdtdDate to today (startUpOpensEveryDataset).
        for (QDateEdit *date : {named<QDateEdit>(f.main(), "cxdtdDate"), named<QDateEdit>(f.main(), "cxdtdtFindDT1"), named<QDateEdit>(f.main(), "cxdtdtFindDT2")})
            QCOMPARE(date->text(), QStringLiteral(" "));
    }

    // Closing the program with a row still being edited in the list saves it.
    void closingSavesAnEditInProgress()
    {
        // The default fixture is already started, with the main list open.
        KelvraFixture f;
        addDocumentForClosing(f);
        TfrmMain &m = f.main();
        // focusWidget, used below to find the in-place editor, is set only in the active window,
        // so the test waits for activation before editing.
        m.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        // The orders tab is selected so the document grid is on screen, because start-up leaves
        // tPoly current.
        named<QTabWidget>(m, "pgcMain")->setCurrentWidget(named<QWidget>(m, "tsPrikaz"));
        // dxbrbtnEdit is checkable (see the controls rows), and triggering it switches the list
        // grid into editing, which gridColumns shows is off by default.
        named<QAction>(m, "dxbrbtnEdit")->trigger();
        DbGridView *grid = named<DbGridView>(m, "cxGrid1");
        // The column is found by its object name, not its position, so reordering the grid's
        // columns does not change what is edited.
        const QModelIndex number = grid->model()->index(0, grid->columnOf(QStringLiteral("cxgrdbclmnGrid1DBTableView1Number")));
        grid->setCurrentIndex(number);
        grid->edit(number);
        // After grid->edit the in-place QLineEdit should have focus. A null cast means no editor
        // opened, and the test stops here.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("7-bis"));
        // close() runs the window's close handling, which must post the pending edit and still
        // agree to close. The stored "7-bis" shows the edit was saved, and an empty dialog log
        // shows no question was asked on the way.
        QVERIFY(m.close());
        QCOMPARE(f.sqlValue(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main")).toString(), QStringLiteral("7-bis"));
        QVERIFY(f.dialogs.calls.isEmpty());
    }

    // A refused save says why and asks; Cancel keeps the program and the edit.
    void closingAsksWhenTheSaveIsRefused()
    {
        // This time the save must fail. The list is put into edit state on the only row, and then
        // that row is deleted underneath it with plain SQL, so posting the change on close is
        // refused.
        KelvraFixture f;
        addDocumentForClosing(f);
        Dataset &list = *f.dm().qryADOMain;
        list.setField(QStringLiteral("Number"), QStringLiteral("8"));
        f.sql(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main"));   // by another workstation
        // The scripted dialog service takes queued answers in order. The first close gets Cancel
        // at the warning.
        f.dialogs.answers << DialogService::Answer::Cancel;
        // Cancel keeps the program: close returns false and the list stays in edit state with its
        // change. Exactly one error text (the refusal) and the single warning question were shown.
        QVERIFY(!f.main().close());
        QVERIFY(list.isEditing());
        QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error).size(), 1);
        QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Warning),
                 QStringList{QStringLiteral("Изменения не сохранены. Закрыть программу без сохранения?")});
        // A second close, answered with Ok, closes without saving and leaves the list out of edit
        // state.
        f.dialogs.answers << DialogService::Answer::Ok;
        QVERIFY(f.main().close());
        QVERIFY(!list.isEditing());
    }

    // start() runs the whole start-up on a Start::No fixture and reports success. Every start-up
    // dataset ends open, the fillers and repository statements stay closed, and only the main
    // connection is left connected.
    void startUpOpensEveryDataset()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        QVERIFY(f.start());
        TdmMain &dm = f.dm();
        QCOMPARE(f.main().startupProgress, StartupPositions);
        for (Dataset *d : startupDatasets(dm))
            QVERIFY2(d->isOpen(), qPrintable(d->name()));
        // Fillers and the repositories' statements are left alone: those run when an action needs them.
        QList<Dataset *> closed{dm.qryFrmMainDocTypesCombosFiller, dm.qryFrmDocTypesCombosFiller};
        // The repositories' statements are collected through their own datasets() lists, so a
        // statement added to a repository is covered without changing this test.
        closed << dm.documents->datasets() << dm.pages->datasets() << dm.polyList->datasets();
        for (Dataset *d : closed)
            QVERIFY2(!d->isOpen(), qPrintable(d->name()));
        QVERIFY(dm.conADOMain->isConnected());
        QVERIFY(!dm.conADOUpdate->isConnected());
        // The start-up window is gone once start() returns, so frmSelfUpdate is null again.
        QCOMPARE(f.app().frmSelfUpdate, nullptr);
        QVERIFY(f.dialogs.calls.isEmpty());
        // quitRequests counts requests to end the program; zero means start-up did not give up.
        QCOMPARE(f.quitRequests, 0);

        TfrmMain &w = f.main();
        QVERIFY(w.isVisible());
        QVERIFY(w.isEnabled());
        QVERIFY(w.startupSucceeded());
        // Start-up leaves the polyclinic tab current, although the orders tab is at index 0.
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tPoly"));
        // Start-up sets cxdtdDate to today; before start-up it shows a blank
        // (creationTouchesNoDatabase).
        QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), QDate::currentDate());
        QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
        // An empty store: the newest document is none, and its pages are none.
        QCOMPARE(dm.qryADOMain->recordCount(), 0);
        // With no documents there is no newest id to bind. qryADOScan's pID parameter stays null,
        // and the page query returns no rows.
        QVERIFY(dm.qryADOScan->param(QStringLiteral("pID")).isNull());
        QCOMPARE(dm.qryADOScan->recordCount(), 0);
    }

    // Two documents and three pages are stored before start. Start-up must make the highest-id
    // document current in qryADOMain and bind that id to qryADOScan's pID. It must list only that
    // document's pages, with page 1 first.
    void startUpShowsTheNewestDocumentsPages()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        const QString insertDoc = QStringLiteral(
            "INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
            "VALUES ('%1', %2, datetime('now', 'localtime', '-1 day'), 0, 1)");
        f.sql(insertDoc.arg(QStringLiteral("older")).arg(1));
        f.sql(insertDoc.arg(QStringLiteral("newest")).arg(2));
        // This relies on ids being assigned consecutively: max(id) is "newest", and newest - 1 is
        // taken to be "older".
        const int newest = f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
        const QString insertPage = QStringLiteral(
            "INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, X'FFD8FFD9')");
        // Worked case with ids 1 and 2: page 1 goes to document 1, and document 2 gets page 2,
        // then page 1. A recordCount of 2 shows document 1's page is excluded. A first row with
        // DocPageNo 1 shows pages come in page order, not insertion order.
        f.sql(insertPage.arg(newest - 1).arg(1));
        f.sql(insertPage.arg(newest).arg(2));
        f.sql(insertPage.arg(newest).arg(1));

        QVERIFY(f.start());
        TdmMain &dm = f.dm();
        QCOMPARE(dm.qryADOMain->field(QStringLiteral("id")).toInt(), newest);
        QCOMPARE(dm.qryADOScan->param(QStringLiteral("pID")).toInt(), newest);
        QCOMPARE(dm.qryADOScan->recordCount(), 2);
        QCOMPARE(dm.qryADOScan->field(QStringLiteral("id_doc")).toInt(), newest);
        QCOMPARE(dm.qryADOScan->field(QStringLiteral("DocPageNo")).toInt(), 1);
    }

    // Each row gives a setup that makes the start-up connection fail, the progress positions
    // recorded before failing, and a text that must appear in the message below its first line.
    void unreachableServerEndsTheProgram_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QVector<int>>("positions");
        QTest::addColumn<QString>("reason");   // what the message names under its fixed first line
        QTest::newRow("server: closed port") << QStringLiteral("closed-port") << QVector<int>{} << "Сервер sqlserver 127.0.0.1:1, пользователь Operator";
        // The store folder is asked for under a regular file, so it cannot be created and no
        // progress is recorded.
        QTest::newRow("store folder cannot be made") << QStringLiteral("folder-under-file") << QVector<int>{} << "plain-file";
        // The update catalogue answers, the main one does not.
        QTest::newRow("main catalogue unreadable") << QStringLiteral("broken-main") << QVector<int>{10} << "Kelvra.sqlite";
    }

    void unreachableServerEndsTheProgram()
    {
        QFETCH(QString, setup);
        QFETCH(QVector<int>, positions);
        QFETCH(QString, reason);

        // scratch is declared before the fixture, so it is destroyed after it, and the program
        // never runs with its files already removed.
        QTemporaryDir scratch;
        ConnectionSettings settings;
        if (setup == QLatin1String("closed-port")) {
            settings.driver = ConnectionSettings::Driver::SqlServer;
            settings.server = QStringLiteral("127.0.0.1");
            settings.port = 1;
            settings.odbcDriver = ConnectionSettings::defaultOdbcDriver();
            // A password at hand, as an old settings file gives it: else the login window would come first.
            settings.password = QStringLiteral("operator-password");
        } else if (setup == QLatin1String("folder-under-file")) {
            QFile file(scratch.filePath(QStringLiteral("plain-file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            // Creating "plain-file/store" must fail, because "plain-file" is a regular file
            // holding one byte, not a directory.
            settings.storeFolder = scratch.filePath(QStringLiteral("plain-file/store"));
        } else {
            settings.storeFolder = scratch.path();
            // A whole store whose main file is then spoilt: a missing catalogue would be refused first.
            EmbeddedStore::ensure(scratch.path());
            QFile main(QDir(scratch.path()).filePath(QStringLiteral("Kelvra.sqlite")));
            QVERIFY(main.open(QIODevice::WriteOnly));
            main.write(QByteArray(4096, 'k'));
            main.close();
        }

        // The hooks are installed before start(), so they see the one error message and the quit
        // request as they happen.
        KelvraFixture f(settings);
        TfrmMain &w = f.main();
        bool usableAtMessage = true;
        bool usableAtQuit = true;
        bool mainShownAtMessage = true;
        // onCall runs when a dialog is requested. It records whether the main window could take
        // input then, meaning enabled with no other modal window, and whether it was visible. The
        // flags start true, so a hook that never runs makes the checks below fail.
        f.dialogs.onCall = [&](const ScriptedDialogs::Call &) {
            usableAtMessage = w.isEnabled() && QApplication::activeModalWidget() == nullptr;
            mainShownAtMessage = w.isVisible();
        };
        // Records at the quit request whether the main window was enabled or visible; either one
        // counts as usable.
        f.onQuit = [&] { usableAtQuit = w.isEnabled() || w.isVisible(); };

        // start() returns false, and waitFor polls until the quit request arrives. There must be
        // exactly one quit and exactly one dialog, and that dialog is an error.
        QVERIFY(!f.start());
        QVERIFY(f.waitFor([&f] { return f.quitRequests > 0; }));
        QCOMPARE(f.quitRequests, 1);
        QCOMPARE(f.dialogs.calls.size(), 1);
        QCOMPARE(f.dialogs.calls.first().kind, ScriptedDialogs::Kind::Error);
        // The fixed message first, the store or server and the engine's words under it.
        const QStringList lines = f.dialogs.calls.first().text.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Ошибка подключения к серверу!"));
        QVERIFY2(lines.size() >= 4 && lines.mid(1).join(QLatin1Char('\n')).contains(reason) && !lines.last().isEmpty(),
                 qPrintable(f.dialogs.calls.first().text));
        // positions is how far the progress moved before failing: nothing for the first two rows,
        // and 10 when only the main catalogue fails.
        QCOMPARE(w.startupProgress, positions);
        // The bar, the message, and nothing more: the main window never appears.
        QVERIFY(!mainShownAtMessage);
        QVERIFY(!w.isVisible());
        QVERIFY(!usableAtMessage);
        QVERIFY(!usableAtQuit);
        QVERIFY(!w.isEnabled());
        QVERIFY(!w.startupSucceeded());
        // The show handler left the data alone.
        QVERIFY(!named<QTimer>(w, "tmrDataLoad")->isActive());
        QVERIFY(!f.dm().qryADOScan->isOpen());
        QCOMPARE(f.app().frmSelfUpdate, nullptr);
    }

    // answerModal calls the callback with the modal window that appears during start-up; the
    // returned value tells whether the callback ran. That modal must be TfrmSelfUpdate, shown
    // while the main window is still hidden.
    void startUpWindowComesFirst()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        TfrmMain &w = f.main();
        bool mainShownDuringStartUp = true;
        QString startUpWindow;
        const auto answered = KelvraFixture::answerModal([&](QWidget *modal) {
            startUpWindow = modal->objectName();   // it is destroyed once closed
            mainShownDuringStartUp = w.isVisible();
        });
        QVERIFY(f.start());
        QVERIFY(*answered);
        QCOMPARE(startUpWindow, QStringLiteral("TfrmSelfUpdate"));
        QVERIFY(!mainShownDuringStartUp);
        QVERIFY(w.isVisible());
        // A second request to show changes nothing: the start-up ran once.
        w.hide();
        w.show();
        QVERIFY(w.isVisible());
        QCoreApplication::processEvents();
        QVERIFY(f.app().frmSelfUpdate == nullptr);
    }

    // On this unstarted fixture, show() itself runs the start-up. formShowFinished is emitted when
    // the show handling ends. The lambda samples state at that moment: the loading label shown,
    // tmrDataLoad running, and all four widgets in waiting holding the busy cursor.
    void dataLoadTimerHidesLabelAndRestoresCursors()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        TfrmMain &w = f.main();
        QWidget *waiting[] = {&w, named<QWidget>(w, "tsPrikaz"), named<DbGridView>(w, "cxGrid1"), named<DbImage>(w, "imgSmall")};

        // Loading phase, seen the moment the show handler has finished.
        bool loading = false;
        bool labelShown = false;
        bool timerOn = false;
        QVector<Qt::CursorShape> cursorsWhileLoading;
        connect(&w, &TfrmMain::formShowFinished, this, [&] {
            loading = true;
            labelShown = !named<QLabel>(w, "lblDataLoad")->isHidden();
            timerOn = named<QTimer>(w, "tmrDataLoad")->isActive();
            for (QWidget *x : waiting)
                cursorsWhileLoading << x->cursor().shape();
        });
        w.show();
        // Up to 60 s is allowed, because the whole start-up runs inside show().
        QVERIFY(f.waitFor([&] { return loading; }, 60000));
        QVERIFY(w.startupSucceeded());
        QVERIFY(labelShown);
        QVERIFY(timerOn);
        QCOMPARE(cursorsWhileLoading, QVector<Qt::CursorShape>(4, Qt::BusyCursor));

        // After the single-shot timer fires, the label is hidden and the window, tab and grid show
        // the arrow cursor again.
        QVERIFY(f.waitFor([&] { return !named<QTimer>(w, "tmrDataLoad")->isActive(); }));
        QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
        for (QWidget *x : {static_cast<QWidget *>(&w), named<QWidget>(w, "tsPrikaz"), static_cast<QWidget *>(named<DbGridView>(w, "cxGrid1"))})
            QCOMPARE(x->cursor().shape(), Qt::ArrowCursor);
        // Back to inheriting, not a cursor of their own.
        QVERIFY(!named<QWidget>(w, "tsPrikaz")->testAttribute(Qt::WA_SetCursor));
        QVERIFY(!named<DbGridView>(w, "cxGrid1")->testAttribute(Qt::WA_SetCursor));
        // imgSmall is not reset like the others; it gets its pointing-hand cursor back.
        QCOMPARE(named<DbImage>(w, "imgSmall")->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(f.dialogs.calls.isEmpty());
    }

    void dataLoadTimerFailureIsReported()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        TfrmMain &w = f.main();
        // The connection is lost between the show handler and the timer.
        connect(&w, &TfrmMain::formShowFinished, this, [&f] { f.dm().conADOMain->disconnect(); });
        w.show();
        // Two conditions must hold: the show handling has finished and tmrDataLoad is no longer
        // active, meaning it has fired. The error dialog is then awaited separately, in case it
        // arrives after the timer stops.
        QVERIFY(f.waitFor([&] { return w.formShowDone() && !named<QTimer>(w, "tmrDataLoad")->isActive(); }, 60000));
        QVERIFY(f.waitFor([&] { return !f.dialogs.calls.isEmpty(); }));
        QCOMPARE(f.dialogs.calls.size(), 1);
        QCOMPARE(f.dialogs.calls.first().kind, ScriptedDialogs::Kind::Error);
        QVERIFY(!f.dialogs.calls.first().text.isEmpty());
        // The program goes on, with the label and the wait cursors left as they were.
        QCOMPARE(f.quitRequests, 0);
        QVERIFY(w.isVisible());
        QVERIFY(!named<QLabel>(w, "lblDataLoad")->isHidden());
        QCOMPARE(named<DbGridView>(w, "cxGrid1")->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(named<DbImage>(w, "imgSmall")->cursor().shape(), Qt::BusyCursor);
    }

    // This needs no start-up. When tmrClose fires it hides frmDocShow, and being single-shot it is
    // then inactive.
    void closeTimerHidesTheViewer()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        f.app().frmDocShow->show();
        QVERIFY(f.app().frmDocShow->isVisible());
        named<QTimer>(f.main(), "tmrClose")->start();
        QVERIFY(f.waitFor([&f] { return !f.app().frmDocShow->isVisible(); }));
        QVERIFY(!named<QTimer>(f.main(), "tmrClose")->isActive());
        // Hidden, not destroyed.
        QVERIFY(f.app().frmDocShow);
    }

    // Each row names what the wrapped handler throws and the error texts expected. A DbError shows
    // its own text, a std::exception shows what(), and no throw shows nothing.
    void handlerWrapperShowsTheErrorText_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("database error") << QStringLiteral("db") << QStringList{QStringLiteral("Нет связи: сервер «X» недоступен")};
        QTest::newRow("other exception") << QStringLiteral("std") << QStringList{QStringLiteral("plain failure")};
        QTest::newRow("nothing thrown") << QString() << QStringList{};
    }

    void handlerWrapperShowsTheErrorText()
    {
        QFETCH(QString, thrown);
        QFETCH(QStringList, shown);
        KelvraFixture f(KelvraFixture::Start::No);
        bool after = false;
        // The lines after runHandler are reached even when the lambda throws, which shows the
        // wrapper catches the exception and reports it instead of letting it leave the test.
        runHandler([&] {
            if (thrown == QLatin1String("db"))
                throw DbError(QStringLiteral("Нет связи: сервер «X» недоступен"));
            if (thrown == QLatin1String("std"))
                throw std::runtime_error("plain failure");
        });
        after = true;
        QVERIFY(after);
        QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error), shown);
        // The dialog count must equal the number of expected texts, so nothing beyond the error
        // appears, and the no-throw row shows no dialog at all.
        QCOMPARE(f.dialogs.calls.size(), shown.size());
    }

    // Each row picks a QtDialogService call, how the real box is answered, the icon and standard
    // buttons expected, and whether the call lets the caller proceed. For confirm, only OK
    // proceeds; Cancel and Escape do not.
    void realMessageBoxes_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("press");   // "ok", "cancel" or "escape"
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("proceeds");
        // okCancel is the flag value QMessageBox::standardButtons reports for a box with exactly
        // OK and Cancel.
        const int okCancel = int(QMessageBox::Ok | QMessageBox::Cancel);
        QTest::newRow("confirm, OK") << QStringLiteral("confirm") << QStringLiteral("ok") << int(QMessageBox::Warning) << okCancel << true;
        QTest::newRow("confirm, Cancel") << QStringLiteral("confirm") << QStringLiteral("cancel") << int(QMessageBox::Warning) << okCancel << false;
        QTest::newRow("confirm, Escape") << QStringLiteral("confirm") << QStringLiteral("escape") << int(QMessageBox::Warning) << okCancel << false;
        QTest::newRow("warning") << QStringLiteral("warning") << QStringLiteral("ok") << int(QMessageBox::Warning) << int(QMessageBox::Ok) << true;
        QTest::newRow("error") << QStringLiteral("error") << QStringLiteral("ok") << int(QMessageBox::Critical) << int(QMessageBox::Ok) << true;
        QTest::newRow("information") << QStringLiteral("information") << QStringLiteral("ok") << int(QMessageBox::Information) << int(QMessageBox::Ok) << true;
    }

    void realMessageBoxes()
    {
        QFETCH(QString, call);
        QFETCH(QString, press);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(bool, proceeds);
        const QString text = QStringLiteral("Вы действительно хотите удалить запись?");
        QString seenTitle, seenText;
        int seenIcon = -1, seenButtons = -1;
        QString seenCancel;
        // Any modal that is not a QMessageBox is closed, so the dialog call returns and the checks
        // fail instead of the test hanging. For a message box, the title, text, icon, buttons and
        // Cancel caption are recorded before the chosen key or click answers it.
        auto answered = KelvraFixture::answerModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                modal->close();
                return;
            }
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = int(box->icon());
            seenButtons = int(box->standardButtons());
            if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
                seenCancel = cancel->text();
            if (press == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::mouseClick(box->button(press == QLatin1String("ok") ? QMessageBox::Ok : QMessageBox::Cancel),
                                  Qt::LeftButton);
        });
        QtDialogService dialogs;
        // result starts true, so the error and information calls, which return nothing, meet the
        // proceeds expectation of true.
        bool result = true;
        if (call == QLatin1String("confirm"))
            result = dialogs.confirm(text);
        else if (call == QLatin1String("warning"))
            result = dialogs.warning(text) == DialogService::Answer::Ok;
        else if (call == QLatin1String("error"))
            dialogs.error(text);
        else
            dialogs.information(text);
        QVERIFY(*answered);
        // Every kind of box uses the same window title, "Tessivar".
        QCOMPARE(seenTitle, QStringLiteral("Tessivar"));
        QCOMPARE(seenText, text);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, buttons);
        // The Cancel caption is checked only on boxes that have the button; it must read "Отмена".
        if (buttons & QMessageBox::Cancel)
            QCOMPARE(seenCancel, QStringLiteral("Отмена"));
        QCOMPARE(result, proceeds);
    }

    // Where a written file went: its path in the box, and «Открыть папку» opens its folder.
    void fileWrittenOpensFolder_data()
    {
        QTest::addColumn<bool>("openFolder");
        QTest::newRow("OK") << false;
        QTest::newRow("Открыть папку") << true;
    }

    // The box text is the heading, a newline and the path with native separators. The extra
    // btnOpenFolder button must ask the desktop to open the file's folder, while OK asks for
    // nothing.
    void fileWrittenOpensFolder()
    {
        QFETCH(bool, openFolder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Список.xlsx"));
        UrlCatcher catcher;
        // Sending file: URLs to catcher means no real file manager opens. The scope guard removes
        // the handler even when a failed check returns early.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QString seenText;
        auto answered = KelvraFixture::answerModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                modal->close();
                return;
            }
            seenText = box->text();
            auto *folder = box->findChild<QPushButton *>(QStringLiteral("btnOpenFolder"));
            // A box without the folder button is closed so the call returns. The folder row then
            // fails on the empty URL list.
            if (!folder) {
                box->close();
                return;
            }
            QTest::mouseClick(openFolder ? folder : box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QtDialogService dialogs;
        dialogs.fileWritten(QStringLiteral("Файл сохранён:"), path);
        QVERIFY(*answered);
        QCOMPARE(seenText, QStringLiteral("Файл сохранён:\n") + QDir::toNativeSeparators(path));
        // The expected URL is the folder (dir.path()), not the written file.
        QCOMPARE(catcher.opened, openFolder ? QList<QUrl>{QUrl::fromLocalFile(dir.path())} : QList<QUrl>{});
    }

    // Each row uses a QLineEdit or a QDateEdit, enabled or not, one key, the characters the key
    // hook must report, and the clicks the click hook must count. Both Enter keys arrive as "\r",
    // and a disabled field reports neither keys nor clicks.
    void keyAndClickHooks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expectedChars");
        QTest::addColumn<int>("expectedClicks");
        QTest::newRow("text box, Enter") << QStringLiteral("line") << true << int(Qt::Key_Return) << QStringLiteral("\r") << 1;
        QTest::newRow("text box, keypad Enter") << QStringLiteral("line") << true << int(Qt::Key_Enter) << QStringLiteral("\r") << 1;
        QTest::newRow("text box, digit") << QStringLiteral("line") << true << int(Qt::Key_7) << QStringLiteral("7") << 1;
        QTest::newRow("text box, disabled") << QStringLiteral("line") << false << int(Qt::Key_Return) << QStringLiteral("") << 0;
        QTest::newRow("date box, Enter") << QStringLiteral("date") << true << int(Qt::Key_Return) << QStringLiteral("\r") << 1;
        QTest::newRow("date box, disabled") << QStringLiteral("date") << false << int(Qt::Key_Return) << QStringLiteral("") << 0;
    }

    void keyAndClickHooks()
    {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        QFETCH(int, key);
        QFETCH(QString, expectedChars);
        QFETCH(int, expectedClicks);

        QWidget window;
        // Both field kinds are placed in a bare window, so the hooks are tested apart from the
        // application's forms.
        QWidget *field = kind == QLatin1String("date") ? static_cast<QWidget *>(new QDateEdit(&window))
                                                        : static_cast<QWidget *>(new QLineEdit(&window));
        QString chars;
        int clicks = 0;
        onKeyPress(field, [&](QChar c) { chars += c; });
        onClick(field, [&] { ++clicks; });
        field->setEnabled(enabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A click in the inner editor counts once.
        auto *inner = qobject_cast<QLineEdit *>(field);
        if (!inner)
            inner = field->findChild<QLineEdit *>();
        QTest::mouseClick(inner, Qt::LeftButton);
        QCOMPARE(clicks, expectedClicks);

        field->setFocus();
        QTest::keyClick(field, Qt::Key(key));
        QCOMPARE(chars, expectedChars);
        // The key goes on to the field unchanged.
        if (auto *line = qobject_cast<QLineEdit *>(field); line && enabled && key == Qt::Key_7)
            QCOMPARE(line->text(), QStringLiteral("7"));
    }

    // Each row names a window key for windowNamed, an object name, a property as read by
    // readProperty, and the expected value. Row tags have the form window.name.property, so a
    // failure names the control.
    void controls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        // row appends one row; QTest::addRow formats the tag printf-style from the three names.
        auto row = [](const char *window, const char *name, const char *property, const QVariant &expected) {
            QTest::addRow("%s.%s.%s", window, name, property)
                << QString::fromLatin1(window) << QString::fromLatin1(name) << QByteArray(property) << expected;
        };
        // s turns UTF-8 source text into a QString QVariant, which the Cyrillic captions need.
        // Bool and int expectations are passed as plain values and wrapped by row's QVariant
        // parameter.
        const auto s = [](const char *utf8) { return QVariant(QString::fromUtf8(utf8)); };

        // Main window, menu and pop-up menus.
        row("main", "TfrmMain", "caption", s("Kelvra"));
        row("main", "dxbrsbtmSpravochnik", "caption", s("Справочник"));
        // Each action's expected text comes from its name. A name containing "Edit" means
        // Редактировать and checkable, and one containing "Del" means Удалить. Of the rest,
        // dxbrbtnPoly means Списки поликлиники and the other means Типы документов. For example,
        // dxbrbtnFlurPopUpEdit expects Редактировать with checkable true. Caption, toolTip and
        // statusTip all carry the same text, and every action starts unchecked.
        for (const char *action : {"dxbrbtnDocTypes", "dxbrbtnPoly", "dxbrbtnEdit", "dxbrbtnDel", "dxbrbtnFlurPopUpEdit",
                                   "dxbrbtnBarFlurPopUpDel", "dxbrbtnEditTypes", "dxbrbtnDelType",
                                   "dxbrbtnPolyTypesEdit", "dxbrbtnPolyTypesDel"}) {
            const bool edit = QByteArray(action).contains("Edit");
            const bool del = QByteArray(action).contains("Del");
            const QVariant text = edit ? s("Редактировать")
                : del                  ? s("Удалить")
                : QByteArray(action) == "dxbrbtnPoly" ? s("Списки поликлиники")
                                                      : s("Типы документов");
            row("main", action, "caption", text);
            row("main", action, "toolTip", text);
            row("main", action, "statusTip", text);
            row("main", action, "checkable", edit);
            row("main", action, "checked", false);
        }

        // Tab "Приказы".
        row("main", "grp1", "caption", s(" Добавить докуменит "));
        row("main", "grp2", "caption", s(" Найти докуменит "));
        // Pairs of object name and caption; each label is also checked at 10 points.
        const char *labels[][2] = {{"lblGroupName", "Группа"}, {"lblCategoryName", "Категория"}, {"lbl1", "Тип"},
                                   {"lbl2", "Номер"},          {"lbl3", "Дата"},                {"lbl4", "Важность"},
                                   {"lbl5", "Номер"},          {"lbl6", "с:"},                  {"lbl7", "по:"},
                                   {"lbl8", "Поиск"},          {"lbl9", "Тип"},                 {"lbl10", "Таб. №"},
                                   {"Label1", "Месяц"}};
        for (const auto &l : labels) {
            row("main", l[0], "caption", s(l[1]));
            row("main", l[0], "pointSize", 10);
        }
        row("main", "lbl8", "toolTip", s("Включить поиск"));
        row("main", "lbl8", "blue", true);
        row("main", "cxchckbxFind", "toolTip", s("Включить поиск"));
        row("main", "cxchckbxFind", "checked", false);
        row("main", "cxchckbxFind", "enabled", true);
        row("main", "cxchckbxImporten", "checked", false);
        for (const char *combo : {"cbGroupName", "cbCategoryName", "cbDocType"}) {
            row("main", combo, "editable", false);
            row("main", combo, "count", 0);
        }
        row("main", "cxtxtdtNumber", "text", s(""));
        row("main", "cxtxtdtNumber", "enabled", true);
        row("main", "cxdtdDate", "calendarPopup", true);
        row("main", "cxdtdDate", "displayFormat", s("dd.MM.yyyy"));
        row("main", "btnAddDoc", "caption", s("Добавить документ"));
        row("main", "btnAddDoc", "enabled", true);
        // The search inputs start disabled while cxchckbxFind stays enabled, and the find button
        // below is disabled too.
        row("main", "cxtxtdtFindNo", "enabled", false);
        row("main", "cxtxtdtFindNo", "text", s(""));
        for (const char *date : {"cxdtdtFindDT1", "cxdtdtFindDT2"}) {
            row("main", date, "enabled", false);
            row("main", date, "calendarPopup", true);
            row("main", date, "displayFormat", s("dd.MM.yyyy"));
            row("main", date, "text", s(" "));   // empty until search mode sets a date
        }
        row("main", "btnFind", "caption", s("Найти документ"));
        row("main", "btnFind", "enabled", false);
        row("main", "imgSmall", "toolTip", s("Увеличить"));
        row("main", "cxlblDocPageNo", "pointSize", 12);
        row("main", "lblDataLoad", "caption", s("Идёт зaгрузка..."));
        row("main", "lblDataLoad", "pointSize", 12);
        row("main", "lblDataLoad", "blue", true);
        // Each triple is an object name, a caption and a tooltip; all four buttons are 33×25.
        const char *pageButtons[][3] = {{"btnScanPrev", "<", "Перейти к предыдущей странице"},
                                        {"btnScanNext", ">", "Перейти к следующей странице"},
                                        {"btnScanDel", "---", "Удалить страницу"},
                                        {"btnModyfiNo", "№", "Изменить порядковый номер страницы"}};
        for (const auto &b : pageButtons) {
            row("main", b[0], "caption", s(b[1]));
            row("main", b[0], "toolTip", s(b[2]));
            // width and height are widget properties, read after controls() has activated the
            // window's layout.
            row("main", b[0], "width", 33);
            row("main", b[0], "height", 25);
        }
        row("main", "btnAddScan", "caption", s("Добавить страницу"));

        // Tab "Списки поликлиники".
        row("main", "grp3", "caption", s(" Список  "));
        row("main", "grp4", "caption", s(" Просмотреть "));
        row("main", "cbbPolyType", "count", 0);
        row("main", "cbbPolyType", "currentIndex", -1);
        row("main", "cbbPolyMonth", "currentIndex", -1);
        row("main", "cxtxtdtAddTabNo", "text", s(""));
        row("main", "btnFlurAdd", "caption", s("Добавить"));
        row("main", "btnFlurAdd", "bold", true);
        row("main", "btnUpdateFlurList", "caption", s("Обновить список"));
        row("main", "btnUpdateFlurList", "bold", true);
        // cxlblLoading starts hidden, unlike lblDataLoad, which
        // dataLoadTimerHidesLabelAndRestoresCursors sees shown during loading.
        row("main", "cxlblLoading", "caption", s("Идёт згрузка..."));
        row("main", "cxlblLoading", "hidden", true);
        row("main", "cxlblLoading", "pointSize", 12);
        row("main", "cxlblLoading", "blue", true);

        // Page viewer.
        row("docshow", "TfrmDocShow", "caption", s("Просмотр документа"));
        row("docshow", "img1", "toolTip", s("Закрыть"));
        // frameShape is compared as a QFrame::Shape value wrapped with fromValue, to match what
        // the property read returns.
        row("docshow", "ScrollBox1", "frameShape", QVariant::fromValue(QFrame::NoFrame));
        // Document types dictionary.
        row("doctypes", "TfrmDocTypes", "caption", s("Справочник типов документов"));
        row("doctypes", "grp1", "caption", s(" Редактор типов "));
        row("doctypes", "grp2", "caption", s(" Добавить тип документа "));
        row("doctypes", "lbl3", "caption", s("Группа"));
        row("doctypes", "lbl2", "caption", s("Категория"));
        row("doctypes", "lbl1", "caption", s("Тип"));
        row("doctypes", "btnAddType", "caption", s("Добавить"));
        // The three inputs of the document types form share a width of 301.
        for (const char *wide : {"cxcbxGroupName", "cxcbxCategoryName", "cxtxtdtNewTypes"})
            row("doctypes", wide, "width", 301);
        row("doctypes", "btnAddType", "width", 80);
        row("doctypes", "btnAddType", "height", 20);
        // Page number holder.
        row("pageno", "cxtxtdtDocPageNo", "text", s(""));
        // Renumbering prompt.
        row("pagemodyfi", "TfrmDocPageModyfi", "caption", s("Kelvra"));
        row("pagemodyfi", "grp1", "caption", s(" Введите новый номер "));
        row("pagemodyfi", "cxlbl1", "caption", s("Номер страницы документа"));
        row("pagemodyfi", "cxtxtdtDocPageNo", "text", s("1"));
        row("pagemodyfi", "cxtxtdtDocPageNo", "width", 57);
        row("pagemodyfi", "btnOk", "caption", s("OK"));
        row("pagemodyfi", "btnCancel", "caption", s("Отмена"));
        // Neither prompt button is default or auto-default, and both are 75×25.
        for (const char *button : {"btnOk", "btnCancel"}) {
            row("pagemodyfi", button, "default", false);
            row("pagemodyfi", button, "autoDefault", false);
            row("pagemodyfi", button, "width", 75);
            row("pagemodyfi", button, "height", 25);
        }
        // List types dictionary.
        row("polytypes", "TfrmPolyTypes", "caption", s("Справочник типов списков"));
        row("polytypes", "grp1", "caption", s(" Редактор типов "));
        row("polytypes", "grp2", "caption", s(" Добавить тип списка "));
        row("polytypes", "lbl2", "caption", s("Приоритет"));
        row("polytypes", "lbl1", "caption", s("Тип"));
        row("polytypes", "cxtxtdtImportence", "text", s("1"));
        row("polytypes", "cxtxtdtNewTypes", "text", s(""));
        row("polytypes", "btnAddType", "caption", s("Добавить"));
    }

    // Rows are read from the shared started program; see init.
    void controls()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        QWidget *w = windowNamed(shared().app(), window);
        QVERIFY(w);
        // Hidden windows lay their controls out too.
        w->ensurePolished();
        if (QLayout *layout = w->layout())
            layout->activate();
        // The window itself is matched by its own object name, such as "TfrmMain", because
        // findChild searches only descendants.
        QObject *object = w->objectName() == name ? w : w->findChild<QObject *>(name);
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(readProperty(object, property), expected);
    }

    // Each row lists the column captions, bound fields, widths, read-only flags and visible flags
    // in column order, plus the object name of the data source the grid is bound to.
    void gridColumns_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<bool>>("readOnly");
        QTest::addColumn<QList<bool>>("visible");
        QTest::addColumn<QString>("source");

        QTest::newRow("document list") << QStringLiteral("main") << QStringLiteral("cxGrid1")
            << QStringList{"Тип", "Номер", "Стр.", "Дата", "Важно"}
            << QStringList{"id_type", "Number", "Page_Number", "DT", "Importance"}
            << QList<int>{100, 55, 40, 115, 43} << QList<bool>{false, false, true, false, false}
            << QList<bool>{true, true, true, true, true} << QStringLiteral("dsMain");
        QTest::newRow("polyclinic list") << QStringLiteral("main") << QStringLiteral("cxgrdDocTypes1")
            << QStringList{"Табельный №", "Статус", "Долг", "Ф.И.О", "Дата прохождения", "Подразделение"}
            << QStringList{"TabNo", "Status", "Deb", "FIO", "DateIN", "DEPARTMENT"}
            << QList<int>{38, 0, 25, 141, 60, 97} << QList<bool>{true, false, false, true, true, true}
            << QList<bool>{true, true, true, true, false, true} << QStringLiteral("dsFlurView");
        QTest::newRow("document types") << QStringLiteral("doctypes") << QStringLiteral("cxgrdDocTypes1")
            << QStringList{"", "", "", "Группа", "Категория", "Тип"}
            << QStringList{"id", "idCategory", "t_Importance", "GroupName", "CategoryName", "d_type"}
            << QList<int>{0, 0, 0, 123, 200, 146} << QList<bool>{false, false, false, true, true, false}
            << QList<bool>{false, false, false, true, true, true} << QStringLiteral("dsModTypes");
        QTest::newRow("list types") << QStringLiteral("polytypes") << QStringLiteral("cxgrdDocTypes1")
            << QStringList{"Приоритет", "Тип списка"} << QStringList{"Type_Importence", "Type_Name"}
            << QList<int>{0, 0} << QList<bool>{false, false} << QList<bool>{true, true} << QStringLiteral("dsModPolyTypes");
    }

    // The grid is either a flat DbGridView or a DbGroupedGridView, and the grouped one must also
    // group on DateIN with its group box shown. Any other object leaves columns empty and fails at
    // the emptiness check.
    void gridColumns()
    {
        QFETCH(QString, window);
        QFETCH(QString, grid);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, fields);
        QFETCH(QList<int>, widths);
        QFETCH(QList<bool>, readOnly);
        QFETCH(QList<bool>, visible);
        QFETCH(QString, source);

        QWidget *w = windowNamed(shared().app(), window);
        QObject *object = w->findChild<QObject *>(grid);
        QVector<DbColumn> columns;
        bool editing = true;
        QString bound;
        if (auto *flat = qobject_cast<DbGridView *>(object)) {
            columns = flat->columns();
            editing = flat->editingEnabled();
            bound = flat->dataSource()->objectName();
        } else if (auto *grouped = qobject_cast<DbGroupedGridView *>(object)) {
            columns = grouped->columns();
            editing = grouped->editingEnabled();
            bound = grouped->dataSource()->objectName();
            QCOMPARE(grouped->groupField(), QStringLiteral("DateIN"));
            QVERIFY(grouped->groupByBoxVisible());
        }
        QVERIFY2(!columns.isEmpty(), qPrintable(grid));
        QStringList gotCaptions, gotFields;
        QList<int> gotWidths;
        QList<bool> gotReadOnly, gotVisible;
        for (const DbColumn &c : columns) {
            gotCaptions << c.caption;
            gotFields << c.field;
            gotWidths << c.width;
            gotReadOnly << c.readOnly;
            gotVisible << c.visible;
        }
        QCOMPARE(gotCaptions, captions);
        QCOMPARE(gotFields, fields);
        QCOMPARE(gotWidths, widths);
        QCOMPARE(gotReadOnly, readOnly);
        QCOMPARE(gotVisible, visible);
        QCOMPARE(bound, source);
        // Editing starts off in every grid; for the document list, dxbrbtnEdit turns it on
        // (closingSavesAnEditInProgress).
        QVERIFY(!editing);
        // Only the document list checks editors. Its first column (id_type) is a lookup into
        // dsTypes by id showing d_type, and its last column (Importance) is a check box.
        if (grid == QLatin1String("cxGrid1")) {
            const DbColumn &type = columns.first();
            QCOMPARE(type.editor, DbColumn::Editor::Lookup);
            QCOMPARE(type.lookupSource->objectName(), QStringLiteral("dsTypes"));
            QCOMPARE(type.lookupKey, QStringLiteral("id"));
            QCOMPARE(type.lookupDisplay, QStringLiteral("d_type"));
            QCOMPARE(columns.last().editor, DbColumn::Editor::CheckBox);
        }
    }

    // Each row gives the menu's object name, its actions' object names in order with "" for a
    // separator, and the window and grid the menu serves.
    void popUpMenus_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("grid");
        QTest::newRow("document list") << QStringLiteral("dxbrpmnPopUp") << QStringList{"dxbrbtnEdit", "dxbrbtnDel", "", "dxbrbtnXlsx", "dxbrbtnCsv", "", "dxbrbtnHistory"} << QStringLiteral("main") << QStringLiteral("cxGrid1");
        QTest::newRow("polyclinic list") << QStringLiteral("dxbrpmnFlurPopUp") << QStringList{"dxbrbtnFlurPopUpEdit", "dxbrbtnBarFlurPopUpDel", "",
                                                                                 "dxbrbtnFlurPrint", "dxbrbtnFlurPdf", "dxbrbtnFlurXlsx", "dxbrbtnFlurCsv",
                                                                                 "", "dxbrbtnFlurBulkAdd", "", "dxbrbtnFlurHistory"}
                                         << QStringLiteral("main") << QStringLiteral("cxgrdDocTypes1");
        QTest::newRow("document types") << QStringLiteral("dxbrpmnDocTypesPopUp") << QStringList{"dxbrbtnEditTypes", "dxbrbtnDelType"}
                                        << QStringLiteral("doctypes") << QStringLiteral("cxgrdDocTypes1");
        QTest::newRow("list types") << QStringLiteral("dxbrpmnPolyTypesPopUp") << QStringList{"dxbrbtnPolyTypesEdit", "dxbrbtnPolyTypesDel"}
                                    << QStringLiteral("polytypes") << QStringLiteral("cxgrdDocTypes1");
    }

    void popUpMenus()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, actions);
        QFETCH(QString, window);
        QFETCH(QString, grid);
        AppContext &app = shared().app();
        // Every pop-up menu belongs to the main window.
        auto *popUp = app.frmMain->findChild<QMenu *>(menu);
        QVERIFY(popUp);
        QStringList names;
        for (QAction *a : popUp->actions())
            names << a->objectName();
        QCOMPARE(names, actions);
        // For the grouped grid, the menu policy and property sit on its inner tree view, so the
        // check moves there. The view names its menu in a "popUpMenu" property that must match
        // this row's menu.
        QWidget *view = windowNamed(app, window)->findChild<QWidget *>(grid);
        if (auto *grouped = qobject_cast<DbGroupedGridView *>(view))
            view = grouped->treeView();
        QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(view->property("popUpMenu").toString(), menu);
    }

    // Uses a started program. The main window is fixed at 661×643, because its minimum equals its
    // maximum, and it has a minimize button but no maximize button.
    void windows()
    {
        KelvraFixture f;
        AppContext &app = f.app();
        TfrmMain &w = f.main();
        QCOMPARE(w.size(), QSize(661, 643));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(w.windowTitle(), QStringLiteral("Kelvra"));
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->count(), 2);
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->tabText(0), QStringLiteral("Приказы"));
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->tabText(1), QStringLiteral("Списки поликлиники"));
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->widget(0), named<QWidget>(w, "tsPrikaz"));
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tPoly"));
        QCOMPARE(named<DbGridView>(w, "cxGrid1"), named<DbGridView>(w, "cxGrid1"));
        QCOMPARE(named<DbGroupedGridView>(w, "cxgrdDocTypes1"), named<DbGroupedGridView>(w, "cxgrdDocTypes1"));
        // PolyclinicPanel's three cxstyl colours and OrdersPanel's cxstyl3 are fixed RGB values,
        // with the light blue shared by both panels.
        QCOMPARE(named<PolyclinicPanel>(w, "polyclinicPanel")->cxstyl1, QColor(255, 255, 0));
        QCOMPARE(named<PolyclinicPanel>(w, "polyclinicPanel")->cxstyl2, QColor(255, 0, 0));
        QCOMPARE(named<PolyclinicPanel>(w, "polyclinicPanel")->cxstyl3, QColor(166, 202, 240));
        QCOMPARE(named<OrdersPanel>(w, "ordersPanel")->cxstyl3, QColor(166, 202, 240));
        // The thumbnail decodes at reduced size, while the viewer's img1 decodes in full; both
        // read dsScan.
        QVERIFY(named<DbImage>(w, "imgSmall")->reducedDecoding());
        QCOMPARE(named<DbImage>(w, "imgSmall")->field(), QStringLiteral("DocScan"));
        QCOMPARE(named<DbImage>(w, "imgSmall")->dataSource()->objectName(), QStringLiteral("dsScan"));
        QCOMPARE(named<DbLookupBox>(w, "cbbPolyType")->dataSource()->objectName(), QStringLiteral("dsPolyTypes"));
        QCOMPARE(named<DbLookupBox>(w, "cbbPolyMonth")->dataSource()->objectName(), QStringLiteral("dsPolyMonth"));
        // The page label sits in the picture's top-right corner.
        const QRect picture = named<DbImage>(w, "imgSmall")->geometry();
        const QRect pageNo = named<QLabel>(w, "cxlblDocPageNo")->geometry();
        QVERIFY(picture.contains(pageNo));
        // The label must lie inside the picture, within 8 pixels of its right and top edges.
        QVERIFY(picture.right() - pageNo.right() < 8 && pageNo.top() - picture.top() < 8);
        // The buttons leave the whole picture free: its corners hold a page's number and signature.
        for (QWidget *button : {static_cast<QWidget *>(named<QPushButton>(w, "btnScan")), static_cast<QWidget *>(named<QPushButton>(w, "btnAddScan")),
                                static_cast<QWidget *>(named<QPushButton>(w, "btnModyfiNo"))})
            QVERIFY2(!picture.intersects(button->geometry()), qPrintable(button->objectName()));

        // The viewer is 657×868 and resizable with a maximize button, and its image sits inside
        // ScrollBox1.
        TfrmDocShow &viewer = *app.frmDocShow;
        QCOMPARE(viewer.size(), QSize(657, 868));
        QVERIFY(viewer.minimumSize() != viewer.maximumSize());
        QVERIFY(viewer.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!named<DbImage>(viewer, "img1")->reducedDecoding());
        QCOMPARE(named<DbImage>(viewer, "img1")->dataSource(), f.dm().dsScan);
        QCOMPARE(named<QScrollArea>(viewer, "ScrollBox1")->widget(), named<DbImage>(viewer, "img1"));
        // Copy and Save as they were, and printing the page.
        QCOMPARE(named<QMenu>(viewer, "pmImage")->actions(), (QList<QAction *>{named<QAction>(viewer, "pmiCopy"), named<QAction>(viewer, "pmiSave"), named<QAction>(viewer, "pmiPrint")}));
        // Closing only hides.
        viewer.show();
        // close() succeeds and hides the viewer, but the object stays alive and frmDocShow still
        // points at it.
        QVERIFY(viewer.close());
        QVERIFY(!viewer.isVisible());
        QCOMPARE(app.frmDocShow, &viewer);

        QCOMPARE(app.frmDocTypes->size(), QSize(502, 434));
        QCOMPARE(app.frmPolyTypes->size(), QSize(312, 310));
        QCOMPARE(app.frmDocPageModyfi->size(), QSize(258, 112));
        for (QWidget *fixed : {static_cast<QWidget *>(app.frmDocTypes), static_cast<QWidget *>(app.frmPolyTypes),
                               static_cast<QWidget *>(app.frmDocPageModyfi)})
            QCOMPARE(fixed->minimumSize(), fixed->maximumSize());
        for (QWidget *dictionary : {static_cast<QWidget *>(app.frmDocTypes), static_cast<QWidget *>(app.frmPolyTypes)})
            QVERIFY(!(dictionary->windowFlags() & Qt::WindowMaximizeButtonHint));
        // The renumbering prompt customizes its title bar to carry no system menu, no close button
        // and no min/max buttons.
        const Qt::WindowFlags prompt = app.frmDocPageModyfi->windowFlags();
        QVERIFY(prompt & Qt::CustomizeWindowHint);
        QVERIFY(!(prompt & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
        // The first filter groups JPEG and PDF, then each extension has its own entry, and the
        // last groups the other picture kinds.
        QCOMPARE(app.frmPageNo->pictureFilter(), QStringLiteral("Рисунки JPEG и документы PDF (*.jpg *.jpeg *.pdf);;Рисунок JPEG (*.jpg);;Рисунок JPEG (*.jpeg);;Документ PDF (*.pdf);;Рисунки PNG, TIFF, BMP (*.png *.tif *.tiff *.bmp)"));
        QVERIFY(!app.frmPageNo->isVisible());

        // Keyboard order of the renumbering prompt: the edit, "Отмена", "OK".
        TfrmDocPageModyfi &renumber = *app.frmDocPageModyfi;
        QCOMPARE(named<QLineEdit>(renumber, "cxtxtdtDocPageNo")->nextInFocusChain(), static_cast<QWidget *>(named<QPushButton>(renumber, "btnCancel")));
        QCOMPARE(named<QPushButton>(renumber, "btnCancel")->nextInFocusChain(), static_cast<QWidget *>(named<QPushButton>(renumber, "btnOk")));
    }

    // Constructing TfrmSelfUpdate directly, without start-up, already starts its single-shot 50 ms
    // tmrCheckUpdate. The test stops the timer before the window goes out of scope.
    void startupWindow()
    {
        KelvraFixture f(KelvraFixture::Start::No);
        TfrmSelfUpdate window(f.app());
        QCOMPARE(window.size(), QSize(580, 34));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.windowTitle(), QStringLiteral("Проверка обновления"));
        QCOMPARE(named<QProgressBar>(window, "cxdbprgrsbrProgStart")->minimum(), 0);
        QCOMPARE(named<QProgressBar>(window, "cxdbprgrsbrProgStart")->maximum(), 100);
        QCOMPARE(named<QProgressBar>(window, "cxdbprgrsbrProgStart")->value(), 0);
        // Switched on when created, to run once.
        QVERIFY(named<QTimer>(window, "tmrCheckUpdate")->isActive());
        QVERIFY(named<QTimer>(window, "tmrCheckUpdate")->isSingleShot());
        QCOMPARE(named<QTimer>(window, "tmrCheckUpdate")->interval(), 50);
        named<QTimer>(window, "tmrCheckUpdate")->stop();
    }

    // Each row gives command-line arguments and strings that must all appear in the program's
    // output.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("version") << QStringList{"--version"} << QStringList{"1.0.0.35"};
        QTest::newRow("help") << QStringList{"--help"} << QStringList{"--config", "--screenshot", "--version"};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, printed);
        QProcess process;
        // With merged channels, text is found whether the program prints to standard output or
        // standard error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The built program is run as a separate process from the KELVRA_EXE_PATH macro; both rows
        // must exit with code 0.
        process.start(QStringLiteral(KELVRA_EXE_PATH), arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(process.readAll());
        for (const QString &text : printed)
            QVERIFY2(output.contains(text), qPrintable(output));
    }

    // The program is started with a settings file pointing at a fresh store and asked to write
    // screenshots into shots. It must exit normally with code 0, and each expected image must
    // exist and, where a size is given, match it.
    void screenshotMode()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        EmbeddedStore::ensure(store);   // made by init: an empty folder named by the settings is refused
        const QString shots = dir.filePath(QStringLiteral("shots"));
        QFile ini(dir.filePath(QStringLiteral("Kelvra.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        // The settings give the driver and the store folder under [Connection].
        ini.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(store).toUtf8());
        ini.close();

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KELVRA_EXE_PATH),
                      {QStringLiteral("--config"), ini.fileName(), QStringLiteral("--screenshot"), shots});
        // 120 s allows for start-up and every screenshot.
        QVERIFY(process.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(process.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(output));

        // A default QSize is invalid, so for those files only their existence is checked.
        const QList<QPair<QString, QSize>> expected{
            {"main-orders.png", {661, 643}}, {"main-poly.png", {661, 643}}, {"docshow.png", {657, 868}},
            {"doctypes.png", {502, 434}},    {"pageno.png", {}},            {"pagemodyfi.png", {258, 112}},
            {"polytypes.png", {312, 310}},   {"startup.png", {580, 34}},    {"poly-print-preview.png", {}},
            {"textsearch.png", {}},          {"open-picture.png", {900, 480}}, {"open-picture-filters.png", {}}};
        for (const auto &[file, size] : expected) {
            const QImage image(QDir(shots).filePath(file));
            QVERIFY2(!image.isNull(), qPrintable(file));
            // The size is divided by the image's device pixel ratio, so an image of 1322×1286 at
            // ratio 2.0 compares as 661×643.
            if (size.isValid())
                QCOMPARE(image.size() / image.devicePixelRatio(), size);
        }
    }
};

// QTEST_MAIN creates the QApplication and runs TestShell; the moc include that follows is needed
// because Q_OBJECT classes are defined in this file.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
