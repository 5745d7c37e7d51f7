#!/usr/bin/python3
"""What a screen reader meets in the program, asked over the accessibility bus.

Started by bus.sh with the program already running. Opens the windows a user
opens (through the actions the bus offers, as a reader's user would) and checks
each one: every showing control has a name, a control with a label is named by
that label (a combo box too; its current item is its text, not its name),
nothing hidden is in the tree, and the page picture says which page it shows,
also after moving to the next page. With --dump, writes the tree of every
window to a file; with --report, prints the failures but exits 0.
"""
import argparse
import sys
import time

import pyatspi
from gi.repository import GLib

# Waiting for the program is bounded; none of these is a measurement.
PATIENCE = 40.0

# Roles a user moves to and operates.
CONTROL_ROLES = {
    "push button", "check box", "radio button", "combo box", "text", "spin button",
    "table", "tree", "tree table", "page tab", "menu item", "image", "slider", "list",
    "password text", "toggle button", "date editor",
}
# Roles whose children are the parent's own business (cells, items, menus):
# not walked for hidden controls, and not named one by one.
OPAQUE_ROLES = {"table", "tree", "tree table", "list", "combo box", "menu bar", "popup menu", "menu",
                "scroll bar"}
# Qt's own parts of its composite widgets, kept in the tree while hidden: a tab
# bar's scroll arrows and a line's clear button. Their parents' interfaces are
# Qt's private ones; a reader skips them, as they are not showing.
QT_PARTS_OF = {"page tab list", "text"}
# Where a label and the name a control gets from it differ on purpose: «с:» and
# «по:» say little when heard alone.
LABEL_NAMES = {"с": "Дата с", "по": "Дата по"}

failures = []


def fail(where, text):
    failures.append("%s: %s" % (where, text))


def spoken(text):
    text = (text or "").replace("&", "").strip()
    if text.endswith(":"):
        text = text[:-1]
    return text.strip()


def states(node):
    try:
        return {pyatspi.stateToString(s) for s in node.getState().getStates()}
    except Exception:
        return set()


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None


def actions(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name.lower():
            return action.doAction(i)
    raise RuntimeError("%s %r has no action %s (has %s)" % (role(node), node.name, name, actions(node)))


def labelled_by(node):
    names = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    target = relation.getTarget(i)
                    if target is not None and role(target) == "label":
                        names.append(spoken(target.name))
    except Exception:
        pass
    return names


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        pump()
        try:
            value = probe()
        except Exception:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit("check.py: gave up waiting for %s" % what)
        time.sleep(0.1)


def find(node, predicate, skip_hidden=False):
    """The first node under node (itself included), depth first."""
    stack = [node]
    while stack:
        current = stack.pop()
        if predicate(current):
            return current
        if skip_hidden and current is not node and "showing" not in states(current):
            continue
        stack.extend(reversed(children(current)))
    return None


def named(role_name, name):
    return lambda n: role(n) == role_name and n.name == name


# --- the tree as text -------------------------------------------------------

def describe(node):
    line = "[%s] %r" % (role(node), node.name)
    if node.description:
        line += " desc=%r" % node.description
    text = text_of(node)
    if text is not None and role(node) not in ("label",):
        line += " text=%r" % text
    labels = labelled_by(node)
    if labels:
        line += " label=%r" % labels[0]
    shown = states(node)
    flags = [s for s in ("showing", "focusable", "editable", "checked", "focused") if s in shown]
    if "enabled" not in shown and role(node) in CONTROL_ROLES:
        flags.append("disabled")
    if "showing" not in shown:
        flags.append("HIDDEN")
    line += " {%s}" % ",".join(flags)
    acts = actions(node)
    if acts:
        line += " actions=%s" % acts
    return line


def dump(node, out, depth=0):
    out.append("  " * depth + describe(node))
    kids = children(node)
    if role(node) in ("table", "tree", "tree table") and len(kids) > 12:
        for kid in kids[:12]:
            dump(kid, out, depth + 1)
        out.append("  " * (depth + 1) + "... %d more children" % (len(kids) - 12))
        return
    for kid in kids:
        dump(kid, out, depth + 1)


# --- the checks -------------------------------------------------------------

def check_window(where, window, hidden_subtrees=()):
    """Names of showing controls, and nothing hidden in the tree."""
    stack = [(window, window)]
    while stack:
        node, parent = stack.pop()
        shown = states(node)
        r = role(node)
        # A tab's page behind another tab stays in Qt's tree, not showing: a
        # reader leaves it, as it leaves a closed drop-down's list.
        if node in hidden_subtrees:
            continue
        if node is not window and "showing" not in shown:
            if ("showing" in states(parent) and r not in ("popup menu", "list")
                    and role(parent) not in OPAQUE_ROLES | QT_PARTS_OF):
                fail(where, "hidden %s %r is in the tree" % (r, node.name))
            continue
        if r in CONTROL_ROLES and r not in ("menu item", "page tab"):
            name = (node.name or "").strip()
            if not name:
                fail(where, "%s without a name" % r)
            labels = [label for label in labelled_by(node) if label]
            if labels:
                wanted = LABEL_NAMES.get(labels[0], labels[0])
                if name != wanted:
                    fail(where, "%s labelled %r is named %r" % (r, labels[0], name))
            if r == "combo box":
                value = text_of(node)
                items = [item.name for kid in children(node) if role(kid) == "list" for item in children(kid)]
                if value is None:
                    fail(where, "combo box %r does not give its current item as its text" % name)
                elif value and items and value not in items:
                    fail(where, "combo box %r gives %r as its item, which it does not hold" % (name, value))
        if r in OPAQUE_ROLES and r != "combo box":
            continue
        if r == "combo box":
            continue
        for kid in reversed(children(node)):
            stack.append((kid, node))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--dump", help="write the tree of every window here")
    parser.add_argument("--report", action="store_true", help="print failures, exit 0")
    args = parser.parse_args()

    def application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == args.pid:
                return app
        return None

    app = wait_for("the program on the bus", application)

    def main_window():
        for window in children(app):
            if role(window) == "frame" and find(window, lambda n: role(n) == "page tab list"):
                return window
        return None

    main = wait_for("the main window", main_window)
    tabs = find(main, lambda n: role(n) == "page tab list")
    documents = find(main, named("table", "Список документов"))
    # Started: the document list is filled and the start-up window is gone.
    wait_for("the document list", lambda: documents.queryTable().nRows > 0
             and not any("showing" in states(w) and w is not main for w in children(app)))

    dumps = []

    def record(title, window):
        if args.dump:
            lines = []
            dump(window, lines)
            dumps.append("=== %s\n%s\n" % (title, "\n".join(lines)))

    def open_tab(name):
        tab = find(tabs, named("page tab", name))
        do_action(tab, "Press")
        wait_for("the tab %s" % name, lambda: "selected" in states(tab) or "focused" in states(tab)
                 or tabs.name == name)

    def stacked_pages():
        layered = find(main, lambda n: role(n) == "layered pane")
        return [page for page in children(layered) if "showing" not in states(page)] if layered else []

    for tab in ("Приказы", "Списки поликлиники"):
        open_tab(tab)
        wait_for("the tab %s to show" % tab, lambda: len(stacked_pages()) == 1)
        check_window("«%s»" % tab, main, stacked_pages())
        record("main window, tab «%s»" % tab, main)

    # A loading label is out of the tree while hidden, and announced once (as a
    # notification, showing) each time it shows.
    heard = []

    def listener(event):
        if role(event.source) == "notification":
            heard.append((event.type, event.source.name, event.detail1))

    pyatspi.Registry.registerEventListener(listener, "object:state-changed:showing")
    open_tab("Списки поликлиники")
    loading = "Идёт згрузка..."
    shown = lambda: [h for h in heard if h[1] == loading and h[2] == 1]
    do_action(find(main, named("push button", "Обновить список")), "Press")
    try:
        wait_for("«%s» to be announced" % loading, shown, patience=10)
        wait_for("«%s» to hide again" % loading, lambda: [h for h in heard if h[1] == loading and h[2] == 0],
                 patience=10)
        print("check.py: heard %s" % [h for h in heard if h[1] == loading])
        if len(shown()) != 1:
            fail("loading label", "announced %d times for one refresh" % len(shown()))
    except SystemExit as error:
        fail("loading label", str(error))
    if find(main, lambda n: n.name == loading):
        fail("loading label", "%r is in the tree after it was hidden" % loading)
    pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:showing")

    # Orders: the small picture says which page it shows, and follows the next page.
    open_tab("Приказы")
    picture = find(main, lambda n: role(n) in ("image", "frame", "panel") and (n.name or "").startswith("Страница документа"))
    if picture is None:
        fail("page picture", "not found")
    else:
        before = picture.name
        if "страница" not in before.replace("Страница документа", ""):
            fail("page picture", "says %r, not which page it shows" % before)
        label = find(main, lambda n: role(n) == "label" and "из" in (n.name or ""))
        if label is None:
            fail("page label", "does not say which page of how many it shows")
        next_button = find(main, named("push button", "Следующая страница"))
        do_action(next_button, "Press")
        try:
            wait_for("the picture to say another page", lambda: picture.name != before, patience=10)
            after = picture.name
            print("check.py: page picture: %r -> %r" % (before, after))
        except SystemExit:
            fail("page picture", "still says %r after «Следующая страница»" % before)

    # The windows opened from the main window.
    seen = [main]

    def opened(title_probe, what):
        window = wait_for(what, lambda: next((w for w in children(app) if w not in seen
                                              and "showing" in states(w) and title_probe(w)), None), patience=15)
        seen.append(window)
        return window

    def try_window(title, opener):
        try:
            window = opener()
        except (SystemExit, RuntimeError) as error:
            fail(title, "could not be opened: %s" % error)
            return
        check_window(title, window)
        record(title, window)

    menu = find(main, lambda n: role(n) == "menu bar")

    def menu_item(name):
        return find(menu, named("menu item", name))

    def via_menu(name, window_name):
        def opener():
            do_action(menu_item(name), "Press")
            return opened(lambda w: True, "the window %s" % window_name)
        return opener

    def viewer():
        if "Press" not in actions(picture):
            raise RuntimeError("the page picture has no action that opens it (has %s)" % actions(picture))
        do_action(picture, "Press")
        return opened(lambda w: find(w, lambda n: (n.name or "").startswith("Страница документа")), "the viewer")

    try_window("viewer (frmDocShow)", viewer)
    try_window("page number (frmDocPageModyfi)",
               lambda: (do_action(find(main, named("push button", "Изменить номер страницы")), "Press"),
                        opened(lambda w: True, "the page number window"))[1])
    try_window("document types (frmDocTypes)", via_menu("Типы документов", "Типы документов"))
    try_window("list types (frmPolyTypes)", via_menu("Списки поликлиники", "Списки поликлиники"))
    def text_search():
        window = via_menu("Поиск по тексту", "Поиск по тексту")()
        # Words typed: the line's clear button shows, and must be named too.
        line = find(window, lambda n: role(n) == "text")
        line.queryEditableText().setTextContents("приказ")
        wait_for("the clear button", lambda: find(line, lambda n: role(n) == "push button"
                                                  and "showing" in states(n)), patience=10)
        return window

    try_window("text search (frmTextSearch)", text_search)

    if args.dump:
        with open(args.dump, "w") as out:
            out.write("\n".join(dumps))
    for line in failures:
        print("FAIL " + line)
    if failures and not args.report:
        return 1
    print("check.py: %d failures" % len(failures) if failures else "check.py: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
