// The program without a mouse: every action driven by key events alone and
// checked by its effect, the keys the windows had before still theirs, every
// control that takes the focus named for screen readers, and a wrong command
// line told to the user.
#include "app/Accessibility.h"
#include "app/CommandLine.h"
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "doctypes/TfrmDocTypes.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DbLookupBox.h"

#include <QAccessible>
#include <QStackedWidget>
#include <QAction>
#include <QApplication>
#include <QScopeGuard>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

namespace {

using Kind = ScriptedDialogs::Kind;
using Answer = DialogService::Answer;

const int KelvraType = 1;   // "Инструктаж", a category of the program's own group

// Draws the page number in the middle of a white 120 by 170 picture and encodes it with the
// fixture's jpeg helper. viewerKeys expects that same 120 by 170 size back from the clipboard, so
// a change here must be made there too.
QByteArray pageJpeg(int page)
{
    QImage picture(120, 170, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawText(picture.rect(), Qt::AlignCenter, QString::number(page));
    p.end();
    return KelvraFixture::jpeg(picture, 80);
}

// Builds expected hint and description text the way the platform shows keys to the user, so the
// strings compared below follow the platform's key names rather than one fixed spelling.
QString keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

// The program started on a store with two documents, the newest with three pages,
// and two list types.
class KeySession {
public:
    // Start::No leaves the program unstarted, so the rows written here are already in the store
    // when it first reads. Each page row points at the newest document's id through id_doc, so
    // those pages can only be inserted after addDocument has returned that id.
    KeySession() : f(KelvraFixture::Start::No)
    {
        // Two list types, so the list type grid and the type lookup on the polyclinic tab both
        // have rows to work with.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Периодический'), (2, 'Водители')"));
        // The older document is added first with a page counter of 0 and gets no scans. The newest
        // gets a counter of 3 and three scans numbered 1 to 3, each a picture of its own number.
        older = addDocument(QStringLiteral("П-1"), 0);
        newest = addDocument(QStringLiteral("П-2"), 3);
        for (int page = 1; page <= 3; ++page)
            f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'%3')")
                      .arg(newest)
                      .arg(page)
                      .arg(QString::fromLatin1(pageJpeg(page).toHex())));
        // start() reports failure instead of asserting, so every test checks started first. On
        // failure the window steps below are skipped, since there is no window to show.
        started = f.start();
        if (!started)
            return;
        activate(&w());
        // Finds the tsPrikaz page's index in pgcMain and clicks the middle of that tab's
        // rectangle, so the session opens on the orders tab.
        QTabBar *bar = named<QTabWidget>(w(), "pgcMain")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(named<QTabWidget>(w(), "pgcMain")->indexOf(named<QWidget>(w(), "tsPrikaz"))).center());
    }

    // Stores the document with importance 0, the shared category and a time one day before now.
    // The highest id in the table is then returned and taken to be the new row's.
    int addDocument(const QString &number, int counter)
    {
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                             "VALUES ('%1', %2, '%3', 0, %4)")
                  .arg(number)
                  .arg(counter)
                  .arg(TestStore::stamp(QDateTime::currentDateTime().addDays(-1)))
                  .arg(KelvraType));
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    }

    // The window is activated both through itself and through the application, and then the helper
    // waits for it. QVERIFY in a void helper only returns from the helper: a failure is recorded,
    // but the caller carries on.
    static void activate(QWidget *window)
    {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Puts the focus on the control and presses the key there.
    static void press(QWidget *focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // setFocus only succeeds on a visible, enabled control in the active window. The check
        // therefore fails with the control's object name instead of sending the key to a control a
        // user could not have reached.
        focus->setFocus(Qt::OtherFocusReason);
        QVERIFY2(focus->hasFocus(), qPrintable(focus->objectName()));
        QTest::keyClick(focus, key, modifiers);
    }

    TfrmMain &w() const { return f.main(); }
    TdmMain &dm() const { return f.dm(); }
    TfrmDocShow &viewer() const { return *f.app().frmDocShow; }
    // The main window's page number label is how the tests tell which page is shown. It reads "0"
    // when the current document has no pages.
    QString pageLabel() const { return named<QLabel>(w(), "cxlblDocPageNo")->text(); }
    // Both counts read the store directly, so they show what the program has actually committed,
    // whatever its datasets hold.
    int documents() { return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(); }
    int pages() { return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(); }

    // A control of the main window by name.
    QWidget *control(const QString &name) const
    {
        // "polyGrid" is not an object name. It stands for the tree view inside the grouped grid,
        // which is the part that takes the focus.
        if (name == QLatin1String("polyGrid"))
            return named<DbGroupedGridView>(w(), "cxgrdDocTypes1")->treeView();
        // Returns null, after a warning that names the control, when the main window has no child
        // with that object name.
        auto *widget = w().findChild<QWidget *>(name);
        if (!widget)
            qWarning() << "no control" << name;
        return widget;
    }

    // Owns the program and its store for the session's whole life. older and newest hold the two
    // documents' ids.
    KelvraFixture f;
    int older = 0;
    int newest = 0;
    bool started = false;
};

// Every interface of the accessibility tree under the root, depth first.
void walk(QAccessibleInterface *face, QList<QAccessibleInterface *> &out)
{
    // The cap of 5000 interfaces bounds the walk, so the test ends even on a very large tree.
    // Depth first puts each parent before its children.
    if (!face || out.size() > 5000)
        return;
    out << face;
    for (int i = 0; i < face->childCount(); ++i)
        walk(face->child(i), out);
}

} // namespace

// Each slot with a _data twin runs once per row added there, and QFETCH reads that row's columns
// by name. Most tests build a fresh KeySession, so no state carries over from one row to the next.
class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A wrong command line.
    void commandLineErrors_data();
    void commandLineErrors();
    void commandLineErrorReported();
    void argumentsForTheNewBuild_data();
    void argumentsForTheNewBuild();

    // Names for screen readers.
    void everyControlNamed_data();
    void everyControlNamed();
    void namesRead_data();
    void namesRead();

    // Keys.
    void pageKeys_data();
    void pageKeys();
    void pageCommands_data();
    void pageCommands();
    void viewerOpens_data();
    void viewerOpens();
    void viewerKeys();
    void windowKeys_data();
    void windowKeys();
    void gridKeys_data();
    void gridKeys();
    void dictionaryEnter_data();
    void dictionaryEnter();
    void refreshKey();
    void ownKeysKept_data();
    void ownKeysKept();
    void keysInHints_data();
    void keysInHints();
    void smallPictureFocus();
    void dateBoxIsOneTabStop_data();
    void dateBoxIsOneTabStop();
    void focusedRowIsVisible();
};

// An empty named column means the arguments must parse without error. Otherwise the error must
// contain that text, which is either the bad option's name or the whole sentence about extra
// arguments.
void TestKeyboard::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");   // what the error must name; empty: no error

    QTest::newRow("nothing") << QStringList{} << QString();
    QTest::newRow("config") << QStringList{"--config", "a.ini"} << QString();
    QTest::newRow("config=") << QStringList{"--config=a.ini"} << QString();
    QTest::newRow("screenshot") << QStringList{"--screenshot", "shots"} << QString();
    QTest::newRow("unknown option") << QStringList{"--colour"} << QStringLiteral("colour");
    QTest::newRow("unknown short option") << QStringList{"-x"} << QStringLiteral("x");
    QTest::newRow("unknown beside a good one") << QStringList{"--config", "a.ini", "--bogus"} << QStringLiteral("bogus");
    QTest::newRow("missing value") << QStringList{"--config"} << QStringLiteral("config");
    QTest::newRow("extra argument") << QStringList{"store"} << QString::fromUtf8("Лишние аргументы командной строки: store");
    QTest::newRow("extra arguments") << QStringList{"--config", "a.ini", "one", "two"}
                                     << QString::fromUtf8("Лишние аргументы командной строки: one two");
}

// The parser is set up with help, version, and config and screenshot each taking one value. The
// fixed first entry is there because QCommandLineParser treats the first entry as the program's
// name. Example: {"--config"} with no value must give an error that names "config".
void TestKeyboard::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("config"), QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("screenshot"), QString(), QStringLiteral("DIR")));
    const QString error = commandLineError(parser, QStringList{QStringLiteral("Kelvra")} + arguments);
    if (named.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        return;
    }
    QVERIFY2(error.contains(named), qPrintable(error));
    // Besides naming the problem, every error must point the user to --help.
    QVERIFY2(error.contains(QStringLiteral("--help")), qPrintable(error));
}

// The arguments handed to the new build after a self-update, which starts in the program's folder.
void TestKeyboard::argumentsForTheNewBuild_data()
{
    // Paths are resolved against /home/u/conf. "office.ini" becomes /home/u/conf/office.ini, and
    // "../office.ini" in the = form becomes /home/u/office.ini with the dots removed. "./a b.ini"
    // stays one argument with its space. Absolute paths and options such as -v come through
    // unchanged, and the values of both --config and --screenshot are rewritten.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("handedOn");
    QTest::newRow("nothing") << QStringList{} << QStringList{};
    QTest::newRow("relative config") << QStringList{"--config", "office.ini"} << QStringList{"--config", "/home/u/conf/office.ini"};
    QTest::newRow("config=") << QStringList{"--config=../office.ini"} << QStringList{"--config=/home/u/office.ini"};
    QTest::newRow("absolute config kept") << QStringList{"--config", "/etc/kelvra/office.ini"} << QStringList{"--config", "/etc/kelvra/office.ini"};
    QTest::newRow("screenshot folder") << QStringList{"--screenshot", "shots", "--config", "./a b.ini"}
                                       << QStringList{"--screenshot", "/home/u/conf/shots", "--config", "/home/u/conf/a b.ini"};
    QTest::newRow("other options kept") << QStringList{"-v"} << QStringList{"-v"};
}

void TestKeyboard::argumentsForTheNewBuild()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, handedOn);
    // withAbsolutePaths is given the folder explicitly, so the process's real working directory
    // plays no part in the result.
    QCOMPARE(withAbsolutePaths(arguments, QStringLiteral("/home/u/conf")), handedOn);
}

// The stream writes into printed, so the text meant for standard error can be compared. It must be
// the message followed by exactly one newline, and the error box must show that same message.
void TestKeyboard::commandLineErrorReported()
{
    // The same text on standard error and in an error box.
    ScriptedDialogs dialogs;
    QString printed;
    QTextStream err(&printed);
    const QString text = QString::fromUtf8("Лишние аргументы командной строки: x");
    reportCommandLineError(text, &dialogs, err);
    QCOMPARE(printed, text + QLatin1Char('\n'));
    QCOMPARE(dialogs.texts(Kind::Error), QStringList{text});

    // Without dialogs (no screen), standard error alone.
    printed.clear();
    // With no dialog service, only the stream text is checked.
    reportCommandLineError(text, nullptr, err);
    QCOMPARE(printed, text + QLatin1Char('\n'));
}

// One row per window name that windowNamed resolves in the application.
void TestKeyboard::everyControlNamed_data()
{
    QTest::addColumn<QString>("window");
    for (const char *name : {"main", "docshow", "doctypes", "pageno", "pagemodyfi", "polytypes"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The program is not started: the windows are inspected as they are built.
void TestKeyboard::everyControlNamed()
{
    QFETCH(QString, window);
    KelvraFixture f(KelvraFixture::Start::No);
    QWidget *root = windowNamed(f.app(), window);
    QVERIFY(root);

    // Walk the tree a screen reader sees, from the window down.
    QList<QAccessibleInterface *> tree;
    // The walk starts from the window's own interface and collects every descendant, cells and
    // other parts included.
    walk(QAccessible::queryAccessibleInterface(root), tree);
    QSet<QWidget *> seen;
    QStringList unnamed;
    for (QAccessibleInterface *face : tree) {
        auto *widget = qobject_cast<QWidget *>(face->object());
        // An interface counts only if it is the widget's own. Child interfaces that report the
        // same widget as their object are skipped, so only whole controls are checked for a name.
        if (!widget || QAccessible::queryAccessibleInterface(widget) != face)
            continue;   // cells, tabs, scroll bars' parts
        seen << widget;
        // Only focusable entries need a name, and a name of blanks counts as none. Each failure is
        // listed as "objectName (class)" so the message points at the control.
        if (face->state().focusable && face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()));
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    // Every control that takes the focus is in that tree, and named; one the
    // program has hidden (a tool bar's extension button) is not. A tab page
    // behind another tab is hidden by its tab widget, not by the program.
    const auto hiddenByProgram = [root](QWidget *w) {
        for (; w && w != root; w = w->parentWidget())
            if (w->isHidden() && !qobject_cast<QStackedWidget *>(w->parentWidget()))
                return true;
        return false;
    };
    int focusable = 0;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Skips widgets of other top-level windows under root, controls with NoFocus, and controls
        // with a focus proxy, whose focus goes to the proxy instead.
        if (w->window() != root || w->focusPolicy() == Qt::NoFocus || w->focusProxy())
            continue;
        ++focusable;
        if (hiddenByProgram(w))
            QVERIFY2(!seen.contains(w), qPrintable(w->objectName()));
        else
            QVERIFY2(seen.contains(w), qPrintable(w->objectName()));
    }
    // Guards against the test passing on a window where nothing could be checked.
    QVERIFY(focusable > 0);
    // The program's own check for unnamed controls must agree with the walk above.
    QVERIFY(unnamedControls(root).isEmpty());
}

// row names each case window.control, for example main.btnScanPrev. Descriptions are built with
// keyText so they match the platform's key names, and an empty description or label is skipped by
// namesRead.
void TestKeyboard::namesRead_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");   // empty: not checked
    QTest::addColumn<QString>("label");         // the label whose buddy it is; empty: none

    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    auto row = [](const char *window, const char *control, const QString &name, const QString &description = {},
                  const char *label = "") {
        QTest::addRow("%s.%s", window, control) << QString::fromLatin1(window) << QString::fromLatin1(control) << name
                                                << description << QString::fromLatin1(label);
    };
    // The signs on the page buttons read as words; their hints and keys are the descriptions.
    row("main", "btnScanPrev", s("Предыдущая страница"), s("Перейти к предыдущей странице (%1)").arg(keyText(Qt::Key_PageUp)));
    row("main", "btnScanNext", s("Следующая страница"), s("Перейти к следующей странице (%1)").arg(keyText(Qt::Key_PageDown)));
    row("main", "btnScanDel", s("Удалить страницу"), s("Удалить страницу (%1)").arg(keyText(Qt::Key_Delete)));
    row("main", "btnModyfiNo", s("Изменить номер страницы"),
        s("Изменить порядковый номер страницы (%1)").arg(keyText(Qt::Key_F2)));
    row("main", "imgSmall", s("Страница документа"),
        s("Увеличить (%1, %2)").arg(keyText(Qt::Key_Enter), keyText(Qt::Key_Space)));
    // Fields are named by the labels beside them.
    row("main", "cbGroupName", s("Группа"), {}, "lblGroupName");
    row("main", "cbDocType", s("Тип"), {}, "lbl1");
    // A field without a hint of its own has just the key text as its description: here the New key
    // that puts the focus in the number box.
    row("main", "cxtxtdtNumber", s("Номер"), keyText(QKeySequence::New), "lbl2");
    row("main", "cxdtdDate", s("Дата"), {}, "lbl3");
    row("main", "cxchckbxImporten", s("Важность"), {}, "lbl4");
    row("main", "cxdtdtFindDT1", s("Дата с"), {}, "lbl6");
    row("main", "cxdtdtFindDT2", s("Дата по"), {}, "lbl7");
    row("main", "cxchckbxFind", s("Поиск"), s("Включить поиск (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F))), "lbl8");
    row("main", "cbbPolyType", s("Тип"), {}, "lbl9");
    row("main", "cxtxtdtAddTabNo", s("Таб. №"), {}, "lbl10");
    row("main", "cbbPolyMonth", s("Месяц"), {}, "Label1");
    // Buttons with words keep them.
    row("main", "btnAddDoc", s("Добавить документ"));
    row("main", "btnUpdateFlurList", s("Обновить список"), keyText(Qt::Key_F5));
    // The list's description names both keys that open its menu. gridKeys checks that both of them
    // open it.
    row("main", "cxGrid1", s("Список документов"),
        s("%1, %2").arg(keyText(Qt::Key_Menu), keyText(QKeySequence(Qt::SHIFT | Qt::Key_F10))));
    row("docshow", "img1", s("Страница документа"));
    row("doctypes", "cxcbxCategoryName", s("Категория"), {}, "lbl2");
    row("doctypes", "cxtxtdtNewTypes", s("Тип"), {}, "lbl1");
    row("pagemodyfi", "cxtxtdtDocPageNo", s("Номер страницы документа"), {}, "cxlbl1");
    row("polytypes", "cxtxtdtImportence", s("Приоритет"), {}, "lbl2");
    row("polytypes", "cxgrdDocTypes1", s("Типы списков"));
}

// The label is checked through buddy, the tie QLabel also uses to send its mnemonic to the field.
void TestKeyboard::namesRead()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, label);
    KelvraFixture f(KelvraFixture::Start::No);
    QWidget *root = windowNamed(f.app(), window);
    auto *widget = root->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    if (!description.isEmpty())
        QCOMPARE(face->text(QAccessible::Description), description);
    if (!label.isEmpty()) {
        auto *labelWidget = root->findChild<QLabel *>(label);
        QVERIFY(labelWidget);
        QCOMPARE(labelWidget->buddy(), widget);
    }
}

// page is the label's text after all the keys have been pressed, and every row starts on page 1 of
// the newest document. Paging stops at the ends instead of wrapping: PgUp on page 1 leaves "1",
// and three PgDn presses go 2, 3, 3.
void TestKeyboard::pageKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("page");   // the page label afterwards

    const QList<int> down{Qt::Key_PageDown};
    QTest::newRow("PgDn on the picture") << "imgSmall" << down << "2";
    QTest::newRow("PgDn twice on a page button") << "btnScanNext" << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << "3";
    QTest::newRow("PgDn, PgDn, PgUp") << "imgSmall" << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << "2";
    QTest::newRow("PgUp on the first page") << "imgSmall" << QList<int>{Qt::Key_PageUp} << "1";
    QTest::newRow("PgDn past the last page") << "imgSmall" << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown} << "3";
    // A text box and a check box do not use PgDn themselves, so it turns the page.
    QTest::newRow("PgDn in a text box") << "cxtxtdtNumber" << down << "2";
    QTest::newRow("PgDn on a check box") << "cxchckbxImporten" << down << "2";
    // The controls that use the key themselves keep it.
    // The list goes down to the older document, which has no pages.
    QTest::newRow("PgDn in the document list") << "cxGrid1" << down << "0";
    // The date box and the drop-down list use PgDn themselves, so the label stays at "1".
    QTest::newRow("PgDn in a date box") << "cxdtdDate" << down << "1";
    QTest::newRow("PgDn in a drop-down list") << "cbDocType" << down << "1";
}

void TestKeyboard::pageKeys()
{
    QFETCH(QString, focus);
    QFETCH(QList<int>, keys);
    QFETCH(QString, page);
    KeySession p;
    QVERIFY(p.started);
    QCOMPARE(p.pageLabel(), QStringLiteral("1"));
    QWidget *widget = p.control(focus);
    QVERIFY(widget);
    // The date is read before the keys, so the date box row can show that the key changed the date
    // instead of being ignored.
    const QDate date = named<QDateEdit>(p.w(), "cxdtdDate")->date();
    for (int key : keys)
        KeySession::press(widget, Qt::Key(key));
    QCOMPARE(p.pageLabel(), page);
    if (focus == QLatin1String("cxdtdDate"))
        QVERIFY(named<QDateEdit>(p.w(), "cxdtdDate")->date() != date);   // the date box stepped instead
}

// asked is the delete question's text, the marker "open picture" for a file dialog, the marker
// "renumber" for the page number prompt, or empty when nothing may happen.
void TestKeyboard::pageCommands_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("asked");   // the question or dialog that must come; empty: none

    const QString deleteQuestion = QString::fromUtf8("Вы действительно хотите удалить страницу документа?");
    QTest::newRow("Del on the picture") << "imgSmall" << int(Qt::Key_Delete) << deleteQuestion;
    QTest::newRow("Del on a page button") << "btnScanPrev" << int(Qt::Key_Delete) << deleteQuestion;
    QTest::newRow("Ins on the picture") << "imgSmall" << int(Qt::Key_Insert) << "open picture";
    QTest::newRow("Ins on the add button") << "btnAddScan" << int(Qt::Key_Insert) << "open picture";
    QTest::newRow("F2 on the picture") << "imgSmall" << int(Qt::Key_F2) << "renumber";
    // Elsewhere these keys are the controls' own: no page is touched.
    QTest::newRow("Del in a text box") << "cxtxtdtNumber" << int(Qt::Key_Delete) << QString();
    QTest::newRow("F2 in the document list") << "cxGrid1" << int(Qt::Key_F2) << QString();
    QTest::newRow("Ins in a text box") << "cxtxtdtNumber" << int(Qt::Key_Insert) << QString();
}

void TestKeyboard::pageCommands()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, asked);
    KeySession p;
    QVERIFY(p.started);
    // One Cancel is queued, so whichever question comes is declined. Whatever the row, all three
    // pages must still be in the store at the end.
    p.f.dialogs.answers << Answer::Cancel;
    KeySession::press(p.control(focus), Qt::Key(key));

    const QVector<ScriptedDialogs::Call> &calls = p.f.dialogs.calls;
    // The renumbering prompt is a window of the application, not a dialog call, so it is checked
    // through its visibility.
    const bool prompt = p.f.app().frmDocPageModyfi->isVisible();
    if (asked.isEmpty()) {
        QVERIFY2(calls.isEmpty(), qPrintable(p.f.dialogs.texts().join('|')));
        QVERIFY(!prompt);
    } else if (asked == QLatin1String("open picture")) {
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, Kind::OpenPicture);
    } else if (asked == QLatin1String("renumber")) {
        QVERIFY(prompt);
        // The prompt opens holding the current page's number, 1 here. It is then hidden so it does
        // not stay open.
        QCOMPARE(named<QLineEdit>(p.f.app().frmDocPageModyfi, "cxtxtdtDocPageNo")->text(), QStringLiteral("1"));
        p.f.app().frmDocPageModyfi->hide();
    } else {
        // Any other text in asked is the warning itself. It must come with OK and Cancel buttons,
        // and it is the first call recorded.
        QCOMPARE(p.f.dialogs.texts(Kind::Warning), QStringList{asked});
        QCOMPARE(calls[0].buttons, DialogService::Buttons::OkCancel);
    }
    QCOMPARE(p.pages(), 3);   // cancelled or never asked
}

// On the picture, Return, keypad Enter and Space all open the viewer, while a letter does not. On
// the document list only Return opens it.
void TestKeyboard::viewerOpens_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Enter on the picture") << "imgSmall" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on the picture") << "imgSmall" << int(Qt::Key_Enter) << true;
    QTest::newRow("Space on the picture") << "imgSmall" << int(Qt::Key_Space) << true;
    QTest::newRow("Enter on a document") << "cxGrid1" << int(Qt::Key_Return) << true;
    QTest::newRow("a letter on the picture") << "imgSmall" << int(Qt::Key_A) << false;
    QTest::newRow("Space on the list") << "cxGrid1" << int(Qt::Key_Space) << false;
}

void TestKeyboard::viewerOpens()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, opens);
    KeySession p;
    QVERIFY(p.started);
    QVERIFY(!p.viewer().isVisible());
    KeySession::press(p.control(focus), Qt::Key(key));
    QCOMPARE(p.viewer().isVisible(), opens);
    if (opens)
        QVERIFY(named<DbImage>(p.viewer(), "img1")->waitForPicture() && !named<DbImage>(p.viewer(), "img1")->image().isNull());
    // Return in the number box adds a document (see ownKeysKept), so the count shows that these
    // keys only opened the viewer.
    QCOMPARE(p.documents(), 2);
}

void TestKeyboard::viewerKeys()
{
    KeySession p;
    QVERIFY(p.started);
    // Return on the small picture opens the viewer. The viewer is then activated, because press
    // checks hasFocus, which only holds in the active window.
    KeySession::press(named<DbImage>(p.w(), "imgSmall"), Qt::Key_Return);
    TfrmDocShow &viewer = p.viewer();
    KeySession::activate(&viewer);
    QWidget *picture = named<DbImage>(viewer, "img1");

    // Pages turn in the viewer too, and the small picture follows.
    KeySession::press(picture, Qt::Key_PageDown);
    QCOMPARE(p.pageLabel(), QStringLiteral("2"));
    // Both pictures must hold the same page data once the page has turned.
    QCOMPARE(named<DbImage>(viewer, "img1")->bytes(), named<DbImage>(p.w(), "imgSmall")->bytes());
    KeySession::press(picture, Qt::Key_PageUp);
    QCOMPARE(p.pageLabel(), QStringLiteral("1"));

    // Ctrl+C copies the page; Ctrl+S offers to save it.
    QGuiApplication::clipboard()->clear();
    KeySession::press(picture, Qt::Key_C, Qt::ControlModifier);
    // The page at full resolution, whatever size the viewer shows it at.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(120, 170));
    KeySession::press(picture, Qt::Key_S, Qt::ControlModifier);
    // The save offer is the only dialog recorded, and it must be a save file dialog.
    QCOMPARE(p.f.dialogs.calls.size(), 1);
    QCOMPARE(p.f.dialogs.calls[0].kind, Kind::SaveFile);

    // The menu key opens Copy and Save; Escape closes the menu, then the viewer.
    KeySession::press(picture, Qt::Key_Menu);
    // QTRY polls, because the menu need not be visible the moment the key returns. The menu is
    // hidden by hand before Escape is tested on the picture.
    QTRY_VERIFY(named<QMenu>(viewer, "pmImage")->isVisible());
    named<QMenu>(viewer, "pmImage")->hide();
    KeySession::press(picture, Qt::Key_Escape);
    QVERIFY(!viewer.isVisible());

    // Enter on the page closes it as a click does.
    KeySession::activate(&p.w());
    KeySession::press(named<DbImage>(p.w(), "imgSmall"), Qt::Key_Space);
    KeySession::activate(&viewer);
    KeySession::press(picture, Qt::Key_Return);
    // Polled, because the viewer need not be hidden the moment the key returns.
    QTRY_VERIFY(!viewer.isVisible());
}

// tab is where the focus starts: the tab number field on the polyclinic tab, or the document list
// on the orders tab. The modifiers are stored as an int and cast back in windowKeys.
void TestKeyboard::windowKeys_data()
{
    QTest::addColumn<QString>("tab");   // the tab the keys are pressed on
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");

    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+N on the polyclinic tab") << "poly" << int(Qt::Key_N) << ctrl << "number";
    QTest::newRow("Ctrl+N on the orders tab") << "orders" << int(Qt::Key_N) << ctrl << "number";
    QTest::newRow("Ctrl+Shift+F") << "poly" << int(Qt::Key_F) << ctrlShift << "find";
    QTest::newRow("Ctrl+PgDn") << "orders" << int(Qt::Key_PageDown) << ctrl << "poly tab";
    QTest::newRow("Ctrl+PgUp") << "poly" << int(Qt::Key_PageUp) << ctrl << "orders tab";
    QTest::newRow("F10") << "orders" << int(Qt::Key_F10) << 0 << "menu";
    QTest::newRow("Ctrl+Shift+T") << "orders" << int(Qt::Key_T) << ctrlShift << "document types";
    QTest::newRow("Ctrl+Shift+L") << "poly" << int(Qt::Key_L) << ctrlShift << "list types";
}

void TestKeyboard::windowKeys()
{
    QFETCH(QString, tab);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    const bool poly = tab == QLatin1String("poly");
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(poly ? named<QWidget>(w, "tPoly") : named<QWidget>(w, "tsPrikaz"));
    QWidget *focus = poly ? static_cast<QWidget *>(named<QLineEdit>(w, "cxtxtdtAddTabNo")) : static_cast<QWidget *>(named<DbGridView>(w, "cxGrid1"));
    KeySession::press(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Ctrl+N from either tab must land on the orders tab with the focus in the number box.
    if (effect == QLatin1String("number")) {
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tsPrikaz"));
        QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(w, "cxtxtdtNumber"));
    } else if (effect == QLatin1String("find")) {
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tsPrikaz"));
        QVERIFY(named<QCheckBox>(w, "cxchckbxFind")->isChecked());
        QVERIFY(named<QPushButton>(w, "btnFind")->isEnabled());   // search mode is on
        QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(w, "cxtxtdtFindNo"));
        // Once more leaves search mode on and the focus in the field.
        KeySession::press(named<DbGridView>(w, "cxGrid1"), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(named<QCheckBox>(w, "cxchckbxFind")->isChecked());
        QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(w, "cxtxtdtFindNo"));
    } else if (effect == QLatin1String("poly tab")) {
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tPoly"));
    } else if (effect == QLatin1String("orders tab")) {
        QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tsPrikaz"));
    } else if (effect == QLatin1String("menu")) {
        // F10 must open this menu. It is hidden again so that it does not stay open after the row.
        QTRY_VERIFY(named<QMenu>(w, "dxbrsbtmSpravochnik")->isVisible());
        named<QMenu>(w, "dxbrsbtmSpravochnik")->hide();
    } else if (effect == QLatin1String("document types")) {
        QVERIFY(p.f.app().frmDocTypes->isVisible());
    } else if (effect == QLatin1String("list types")) {
        QVERIFY(p.f.app().frmPolyTypes->isVisible());
    } else {
        QFAIL("unknown effect");
    }
}

void TestKeyboard::gridKeys_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");

    // Each grid is paired with the text of its own delete question. The loop adds four rows per
    // grid, sixteen rows in all, and the Del row's effect is that question.
    const QString deleteQuestions[][2] = {{"documents", "Вы действительно хотите удалить документ?"},
                                          {"poly", "Вы действительно хотите удалить запись?"},
                                          {"doctypes", "Вы действительно хотите удалить тип документа?"},
                                          {"polytypes", "Вы действительно хотите удалить тип списка?"}};
    for (const auto &[grid, question] : deleteQuestions) {
        const QByteArray g = grid.toLatin1();
        QTest::addRow("%s: menu key", g.constData()) << grid << int(Qt::Key_Menu) << 0 << "menu";
        QTest::addRow("%s: Shift+F10", g.constData()) << grid << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "menu";
        QTest::addRow("%s: Ctrl+E", g.constData()) << grid << int(Qt::Key_E) << int(Qt::ControlModifier) << "edit";
        QTest::addRow("%s: Del", g.constData()) << grid << int(Qt::Key_Delete) << 0 << question;
    }
}

void TestKeyboard::gridKeys()
{
    QFETCH(QString, grid);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    AppContext &app = p.f.app();

    QWidget *view = nullptr;
    QMenu *menu = nullptr;
    QAction *edit = nullptr;
    // The check finds the grid again each time it is called, so it reads the grid's state at the
    // moment of the call.
    std::function<bool()> editing;
    // For each grid, this finds the view that takes the key, its context menu and edit action, and
    // a check of whether it is in edit mode. The menus and actions of the two dictionary windows
    // are looked up on the main window.
    if (grid == QLatin1String("documents")) {
        view = named<DbGridView>(w, "cxGrid1");
        menu = named<QMenu>(w, "dxbrpmnPopUp");
        edit = named<QAction>(w, "dxbrbtnEdit");
        editing = [&w] { return named<DbGridView>(w, "cxGrid1")->editingEnabled(); };
    } else if (grid == QLatin1String("poly")) {
        named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tPoly"));
        view = named<DbGroupedGridView>(w, "cxgrdDocTypes1")->treeView();
        menu = named<QMenu>(w, "dxbrpmnFlurPopUp");
        edit = named<QAction>(w, "dxbrbtnFlurPopUpEdit");
        editing = [&w] { return named<DbGroupedGridView>(w, "cxgrdDocTypes1")->editingEnabled(); };
    } else if (grid == QLatin1String("doctypes")) {
        KeySession::activate(app.frmDocTypes);
        view = named<DbGridView>(app.frmDocTypes, "cxgrdDocTypes1");
        menu = named<QMenu>(w, "dxbrpmnDocTypesPopUp");
        edit = named<QAction>(w, "dxbrbtnEditTypes");
        editing = [&app] { return named<DbGridView>(app.frmDocTypes, "cxgrdDocTypes1")->editingEnabled(); };
    } else {
        KeySession::activate(app.frmPolyTypes);
        view = named<DbGridView>(app.frmPolyTypes, "cxgrdDocTypes1");
        menu = named<QMenu>(w, "dxbrpmnPolyTypesPopUp");
        edit = named<QAction>(w, "dxbrbtnPolyTypesEdit");
        editing = [&app] { return named<DbGridView>(app.frmPolyTypes, "cxgrdDocTypes1")->editingEnabled(); };
    }
    // The Cancel declines the delete question. The document count is taken before the key so it
    // can be compared afterwards.
    p.f.dialogs.answers << Answer::Cancel;
    const int documents = p.documents();
    KeySession::press(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (effect == QLatin1String("menu")) {
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        QVERIFY(p.f.dialogs.calls.isEmpty());
    } else if (effect == QLatin1String("edit")) {
        QVERIFY(edit->isChecked());
        QVERIFY(editing());
        // The same key again must switch both the action and the grid's edit mode back off.
        KeySession::press(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!edit->isChecked());
        QVERIFY(!editing());
    } else {
        QCOMPARE(p.f.dialogs.texts(Kind::Warning), QStringList{effect});
        QCOMPARE(p.f.dialogs.calls[0].buttons, DialogService::Buttons::OkCancel);
        // Only the documents table is counted. For every grid this shows that no document went
        // with the cancelled deletion.
        QCOMPARE(p.documents(), documents);
    }
}

// Enter in any of these boxes must add exactly one row to its table and raise no dialog.
void TestKeyboard::dictionaryEnter_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("table");
    QTest::newRow("document type name") << "doctypes" << "cxtxtdtNewTypes" << "Kelvra_Prikaz_Types";
    QTest::newRow("list type priority") << "polytypes" << "cxtxtdtImportence" << "Kelvra_Poly_Types";
    QTest::newRow("list type name") << "polytypes" << "cxtxtdtNewTypes" << "Kelvra_Poly_Types";
}

void TestKeyboard::dictionaryEnter()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, table);
    KeySession p;
    QVERIFY(p.started);
    QWidget *dictionary = windowNamed(p.f.app(), window);
    KeySession::activate(dictionary);
    auto *edit = dictionary->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(table);
    const int before = p.f.sqlValue(count).toInt();
    KeySession::press(edit, Qt::Key_Return);
    QCOMPARE(p.f.sqlValue(count).toInt(), before + 1);
    QVERIFY(p.f.dialogs.calls.isEmpty());
    // A letter is only typed.
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(p.f.sqlValue(count).toInt(), before + 1);
}

void TestKeyboard::refreshKey()
{
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tPoly"));
    DbLookupBox *type = named<DbLookupBox>(w, "cbbPolyType");
    type->setFocus();
    // Home selects the first list type, and the list starts out empty because the store holds no
    // polyclinic records.
    QTest::keyClick(type, Qt::Key_Home);
    QCOMPARE(type->currentIndex(), 0);
    Dataset &list = *p.dm().qryADOFlurView;
    QCOMPARE(list.recordCount(), 0);

    // Another workstation adds a record; F5 shows it, wherever the focus is on the tab.
    const QDateTime month(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), QTime(0, 0));
    // The record is written straight into the store, past the program, so only a reload can make
    // it appear. It uses the selected type's key.
    p.f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (%1, 10, '%2', 0, 0)")
                .arg(type->keyValue().toInt())
                .arg(TestStore::stamp(month)));
    // F5 must reload both from the tab number field and from the tree, and the deletion must show
    // up just as the insert did.
    KeySession::press(named<QLineEdit>(w, "cxtxtdtAddTabNo"), Qt::Key_F5);
    QCOMPARE(list.recordCount(), 1);
    p.f.sql(QStringLiteral("DELETE FROM Kelvra_Poly_Main"));
    KeySession::press(named<DbGroupedGridView>(w, "cxgrdDocTypes1")->treeView(), Qt::Key_F5);
    QCOMPARE(list.recordCount(), 0);

    // Not on the other tab: there is no list to reload.
    p.f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (%1, 10, '%2', 0, 0)")
                .arg(type->keyValue().toInt())
                .arg(TestStore::stamp(month)));
    // On the orders tab F5 must not reload the polyclinic list, so it still shows no rows even
    // though the store now holds one.
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tsPrikaz"));
    KeySession::press(named<DbGridView>(w, "cxGrid1"), Qt::Key_F5);
    QCOMPARE(list.recordCount(), 0);
}

// Each row checks a key that some control or window already used for itself and that must still do
// the same thing.
void TestKeyboard::ownKeysKept_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("Enter in the number box adds a document") << "number";
    QTest::newRow("Insert in the list types grid adds a row") << "insert";
    QTest::newRow("Ctrl+Delete in the list types grid asks the grid's question") << "ctrl+delete";
    QTest::newRow("arrow keys in the document list move to a document") << "arrows";
    QTest::newRow("Escape closes the renumbering window") << "escape";
    QTest::newRow("Escape closes a dictionary") << "dictionary";
}

void TestKeyboard::ownKeysKept()
{
    QFETCH(QString, what);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    AppContext &app = p.f.app();

    if (what == QLatin1String("number")) {
        // A document type must be selected before a document is added from the number box.
        QVERIFY(named<QComboBox>(w, "cbDocType")->currentIndex() >= 0);
        KeySession::press(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_N, Qt::ControlModifier);
        QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("77"));
        // Return in the number box adds a document numbered 77, which the newest row by id must
        // hold, and it does not open the viewer.
        QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
        QCOMPARE(p.documents(), 3);
        QVERIFY(!p.viewer().isVisible());
        QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main ORDER BY id DESC")).toString(),
                 QStringLiteral("77"));
    } else if (what == QLatin1String("insert")) {
        KeySession::activate(app.frmPolyTypes);
        DbGridView *grid = named<DbGridView>(app.frmPolyTypes, "cxgrdDocTypes1");
        Dataset &types = *grid->dataset();
        const int before = types.recordCount();
        // Edit mode is switched on before Insert, just as Ctrl+E does in gridKeys.
        KeySession::press(grid, Qt::Key_E, Qt::ControlModifier);   // editing on
        KeySession::press(grid, Qt::Key_Insert);
        QCOMPARE(types.recordCount(), before + 1);
        // Straight into a cell editor of the new row.
        QVERIFY(grid->isAncestorOf(QApplication::focusWidget()));
    } else if (what == QLatin1String("ctrl+delete")) {
        KeySession::activate(app.frmPolyTypes);
        p.f.dialogs.answers << Answer::Cancel;
        KeySession::press(named<DbGridView>(app.frmPolyTypes, "cxgrdDocTypes1"), Qt::Key_Delete, Qt::ControlModifier);
        // Ctrl+Delete gives the grid's own question, a different text from the one Del gives in
        // gridKeys, and no other dialog comes.
        QCOMPARE(p.f.dialogs.texts(), QStringList{QString::fromUtf8("Удалить запись?")});
    } else if (what == QLatin1String("arrows")) {
        // The list starts on the newest document. Down moves to the older one, which has no pages,
        // so the label reads "0".
        QCOMPARE(named<DbGridView>(w, "cxGrid1")->dataset()->field(QStringLiteral("id")).toInt(), p.newest);
        KeySession::press(named<DbGridView>(w, "cxGrid1"), Qt::Key_Down);
        QCOMPARE(named<DbGridView>(w, "cxGrid1")->dataset()->field(QStringLiteral("id")).toInt(), p.older);
        QCOMPARE(p.pageLabel(), QStringLiteral("0"));
    } else if (what == QLatin1String("escape")) {
        // F2 opens the renumbering prompt, and Escape must close it with page 1 still numbered 1.
        KeySession::press(named<DbImage>(w, "imgSmall"), Qt::Key_F2);
        TfrmDocPageModyfi *prompt = app.frmDocPageModyfi;
        QVERIFY(prompt->isVisible());
        KeySession::activate(prompt);
        KeySession::press(named<QLineEdit>(prompt, "cxtxtdtDocPageNo"), Qt::Key_Escape);
        QVERIFY(!prompt->isVisible());
        QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE DocPageNo = 1")).toInt(), 1);
    } else if (what == QLatin1String("dictionary")) {
        // Ctrl+Shift+L from the document list opens the list type dictionary, and Escape in its
        // name field must close it.
        KeySession::press(named<DbGridView>(w, "cxGrid1"), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        KeySession::activate(app.frmPolyTypes);
        KeySession::press(named<QLineEdit>(app.frmPolyTypes, "cxtxtdtNewTypes"), Qt::Key_Escape);
        QVERIFY(!app.frmPolyTypes->isVisible());
    } else {
        QFAIL("unknown case");
    }
}

// hint is the control's own tooltip, which must stay unchanged. shown is the text that actually
// pops up, with the key added in brackets. Where there is no tooltip, the control's name is used.
void TestKeyboard::keysInHints_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("hint");    // the control's own hint, unchanged
    QTest::addColumn<QString>("shown");   // what pops up

    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("previous page") << "btnScanPrev" << s("Перейти к предыдущей странице")
                                   << s("Перейти к предыдущей странице (%1)").arg(keyText(Qt::Key_PageUp));
    QTest::newRow("renumber") << "btnModyfiNo" << s("Изменить порядковый номер страницы")
                              << s("Изменить порядковый номер страницы (%1)").arg(keyText(Qt::Key_F2));
    QTest::newRow("picture") << "imgSmall" << s("Увеличить")
                             << s("Увеличить (%1, %2)").arg(keyText(Qt::Key_Enter), keyText(Qt::Key_Space));
    QTest::newRow("search") << "cxchckbxFind" << s("Включить поиск")
                            << s("Включить поиск (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)));
    // A control without a hint shows its name with the key.
    QTest::newRow("refresh") << "btnUpdateFlurList" << QString() << s("Обновить список (%1)").arg(keyText(Qt::Key_F5));
    QTest::newRow("number") << "cxtxtdtNumber" << QString() << s("Номер (%1)").arg(keyText(QKeySequence::New));
}

void TestKeyboard::keysInHints()
{
    QFETCH(QString, control);
    QFETCH(QString, hint);
    QFETCH(QString, shown);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    // The refresh button sits on the polyclinic tab, so that tab is made current first.
    if (control == QLatin1String("btnUpdateFlurList"))
        named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tPoly"));
    QWidget *widget = p.control(control);
    QCOMPARE(widget->toolTip(), hint);
    const QPoint at = widget->rect().center();
    // A tooltip event is sent at the control's centre instead of moving the mouse there. QTRY
    // waits for the tip, and hideText clears it so the next row starts without one.
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QTRY_COMPARE(QToolTip::text(), shown);
    QToolTip::hideText();
}

// A date box is one stop of Tab: the whole date is typed over it, and Tab
// (or Shift+Tab) goes on to the next control, not to the box's next part.
void TestKeyboard::dateBoxIsOneTabStop_data()
{
    // Three date boxes times three ways of leaving them gives nine rows.
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("backwards");

    for (const char *box : {"cxdtdDate", "cxdtdtFindDT1", "cxdtdtFindDT2"}) {
        QTest::addRow("%s, date typed", box) << box << true << false;
        QTest::addRow("%s, passed through", box) << box << false << false;
        QTest::addRow("%s, Shift+Tab", box) << box << false << true;
    }
}

void TestKeyboard::dateBoxIsOneTabStop()
{
    QFETCH(QString, box);
    QFETCH(bool, typed);
    QFETCH(bool, backwards);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tsPrikaz"));
    // The two search date boxes are enabled only while search mode is on, so the check box is
    // clicked first.
    if (box != QLatin1String("cxdtdDate"))
        QTest::mouseClick(named<QCheckBox>(w, "cxchckbxFind"), Qt::LeftButton);
    auto *date = qobject_cast<QDateEdit *>(p.control(box));
    QVERIFY(date && date->isEnabled());
    // QDateEdit puts the cursor in its first part after a Tab focus and in its last part after a
    // Backtab. So leaving from that end part is exactly where Tab or Shift+Tab could otherwise
    // stay inside the box.
    date->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), date);
    if (typed)
        QTest::keyClicks(date, QStringLiteral("05.03.2026"));
    if (backwards)
        QTest::keyClick(date, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(date, Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() != date,
             qPrintable(QStringLiteral("still in the box, at its part %1").arg(date->currentSectionIndex())));
    if (typed)
        QCOMPARE(date->date(), QDate(2026, 3, 5));
}

// The row on view stays marked when the focus leaves the list, also on a
// desktop whose inactive selection colour is the rows' own sky blue.
void TestKeyboard::focusedRowIsVisible()
{
    // The guard puts the application's palette back however the test ends, so the sky blue
    // inactive highlight does not leak into other tests.
    const QPalette saved = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    QPalette desktop = saved;
    desktop.setColor(QPalette::Inactive, QPalette::Highlight, QColor(166, 202, 240));
    desktop.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(desktop);
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    DbGridView *grid = named<DbGridView>(w, "cxGrid1");
    grid->setFocus(Qt::TabFocusReason);
    // Down moves the current row off its starting place. With two documents, other is whichever of
    // rows 0 and 1 is not current.
    QTest::keyClick(grid, Qt::Key_Down);
    const int current = grid->currentIndex().row();
    const int other = current == 0 ? 1 : 0;
    // Samples the grab 2 pixels in from the right edge of column 1, at the row's vertical centre,
    // where only the row's background should show.
    auto background = [grid](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        return grid->viewport()->grab().toImage().pixelColor(cell.right() - 2, cell.center().y());
    };
    // The current row must look different from the other row both while the list has the focus and
    // after the focus has moved to the number box.
    for (QWidget *focus : {static_cast<QWidget *>(grid), static_cast<QWidget *>(named<QLineEdit>(w, "cxtxtdtNumber"))}) {
        focus->setFocus(Qt::TabFocusReason);
        QVERIFY2(background(current) != background(other), qPrintable(background(current).name()));
    }
    QTreeView *tree = named<DbGroupedGridView>(w, "cxgrdDocTypes1")->treeView();
    // The grouped grid's tree must use the same highlight colour whether its window is active or
    // not.
    QCOMPARE(tree->palette().color(QPalette::Inactive, QPalette::Highlight),
             tree->palette().color(QPalette::Active, QPalette::Highlight));
}

void TestKeyboard::smallPictureFocus()
{
    KeySession p;
    QVERIFY(p.started);
    TfrmMain &w = p.w();
    // From the list (Tab leaves it) through the page buttons in their fixed order, then the picture.
    const QList<QWidget *> chain{named<DbGridView>(w, "cxGrid1"), named<QPushButton>(w, "btnScanPrev"), named<QPushButton>(w, "btnScanNext"), named<QPushButton>(w, "btnScanDel"), named<QPushButton>(w, "btnModyfiNo"), named<QPushButton>(w, "btnAddScan"), named<DbImage>(w, "imgSmall")};
    named<DbGridView>(w, "cxGrid1")->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chain[i]);
    }
    QTest::keyClick(named<DbImage>(w, "imgSmall"), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), named<QPushButton>(w, "btnAddScan"));

    // The focus frame shows on the picture.
    const QImage plain = named<DbImage>(w, "imgSmall")->grab().toImage();
    named<DbImage>(w, "imgSmall")->setFocus(Qt::TabFocusReason);
    const QImage focused = named<DbImage>(w, "imgSmall")->grab().toImage();
    QVERIFY(plain != focused);
    const QColor frame = named<DbImage>(w, "imgSmall")->palette().color(QPalette::Highlight);
    // Counts the pixels in row 1 of the focused grab that match the highlight colour. More than a
    // quarter of the width must match: for a picture 200 pixels wide, more than 50.
    int framePixels = 0;
    for (int x = 0; x < focused.width(); ++x)
        framePixels += QColor(focused.pixel(x, 1)) == frame ? 1 : 0;
    QVERIFY2(framePixels > focused.width() / 4, qPrintable(QString::number(framePixels)));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot. The moc
// include is required because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
