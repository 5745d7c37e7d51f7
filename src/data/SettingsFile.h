#pragma once

#include <QHash>
#include <QString>

// A strict reader for the INI files a clerk or an administrator writes by
// hand. Section and key names match without regard to letter case, as on
// Windows. A ';' or '#' outside double quotes starts a comment; a value in
// double quotes keeps ';', '#' and blanks ("a;b"), with \" and \\ as escapes.
// Commas are plain characters. Anything else that is not a section, a
// key=value line, a comment or a blank line is an error.
class SettingsFile {
public:
    // Throws DbError naming the file and what is wrong with it: unreadable,
    // empty, not UTF-8 (UTF-16 is named as such), control characters, or a line
    // that cannot be understood.
    static SettingsFile read(const QString &path);
    static SettingsFile parse(const QByteArray &bytes, const QString &path);

    bool hasSection(const QString &section) const;
    bool contains(const QString &section, const QString &key) const;
    // The value, or the fallback when the key is absent.
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;

    const QString &path() const { return m_path; }

private:
    static QString keyOf(const QString &section, const QString &key);

    QString m_path;
    QHash<QString, QString> m_values;   // "section/key" in lower case -> value
    QHash<QString, bool> m_sections;    // lower case
};
