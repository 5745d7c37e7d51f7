#pragma once

#include <QString>

class DataSource;

// One column of a data-aware grid: which field it shows and how it is edited.
struct DbColumn {
    QString name;      // component name of the column
    QString caption;   // header text
    QString field;     // dataset field shown
    int width = 0;     // proportion of the view's width (0 counts as a default share)
    enum class Editor { Text, CheckBox, Lookup, DateTime } editor = Editor::Text;
    bool readOnly = false;
    bool visible = true;
    // Lookup columns: the value is a key into lookupSource; lookupDisplay is shown.
    DataSource *lookupSource = nullptr;
    QString lookupKey;
    QString lookupDisplay;

    static DbColumn make(const char *name, const QString &caption, const char *field, int width,
                         Editor editor = Editor::Text, bool readOnly = false, bool visible = true)
    {
        DbColumn c;
        c.name = QString::fromLatin1(name);
        c.caption = caption;
        c.field = QString::fromLatin1(field);
        c.width = width;
        c.editor = editor;
        c.readOnly = readOnly;
        c.visible = visible;
        return c;
    }
};
