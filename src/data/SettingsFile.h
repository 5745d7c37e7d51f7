#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A strict reader for the INI files a clerk or an administrator writes by
// hand. Section and key names match without regard to letter case, as on
// Windows. A ';' or '#' outside double quotes starts a comment; a value in
// double quotes keeps ';', '#' and blanks ("a;b"), with \" and \\ as escapes.
// Commas are plain characters. Anything else that is not a section, a
// key=value line, a comment or a blank line is an error.
class SettingsFile {
public:
    // Throws DbError naming the file and what is wrong with it: unreadable,
    // empty, not UTF-8 (saying what was found instead: UTF-16, Windows-1251,
    // binary data, a byte UTF-8 does not allow, with its line), control
    // characters, or a line that cannot be understood.
    static SettingsFile read(const QString &path);
    static SettingsFile parse(const QByteArray &bytes, const QString &path);

    bool hasSection(const QString &section) const;
    // Every section's name as written, in the order of the file.
    const QStringList &sections() const { return m_sectionNames; }
    bool contains(const QString &section, const QString &key) const;
    // The value, or the fallback when the key is absent.
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;

    // The keys of a section as written, in the order of the file.
    QStringList keys(const QString &section) const;
    // The line a key stands on (the last one when it is given twice), 0 when absent.
    int line(const QString &section, const QString &key) const;
    // A key given more than once: the line of its first appearance, else 0.
    int firstLineOfRepeat(const QString &section, const QString &key) const;
    // Whether an unquoted ';' or '#' stuck to the value cut it short
    // ("Store=/srv/office;store"): that character and what followed it, else empty.
    QString cutOff(const QString &section, const QString &key) const;

    const QString &path() const { return m_path; }

private:
    static QString keyOf(const QString &section, const QString &key);

    QString m_path;
    QHash<QString, QString> m_values;   // "section/key" in lower case -> value
    QHash<QString, int> m_lines;        // "section/key" -> line of the value used
    QHash<QString, int> m_repeats;      // "section/key" -> line of its first appearance, when repeated
    QHash<QString, QString> m_cutOff;   // "section/key" -> the ";" or "#" stuck to the value and what followed
    QHash<QString, QStringList> m_keys; // section in lower case -> keys as written
    QHash<QString, bool> m_sections;    // lower case
    QStringList m_sectionNames;
};
