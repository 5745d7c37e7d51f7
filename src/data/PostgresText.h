#pragma once

#include <QList>
#include <QString>

// A statement's text read by PostgreSQL's own lexical rules, to find the
// placeholders in it: quoted text ('…' with '' inside, E'…' with backslash
// escapes), quoted names ("…"), dollar quotes ($$…$$, $tag$…$tag$), comments
// (-- to the line's end, /* */ nested) are passed over; "::" is a cast, and
// brackets are an array's, not quotes.
namespace PostgresText {

struct Placeholder {
    qsizetype position = 0;   // of the ':' or '?'
    qsizetype length = 0;
    QString name;             // without the colon; empty for '?'
};

// The ":name" placeholders (names of ASCII letters, digits and '_', as Qt
// takes them) in order; when there are none, every '?' instead.
QList<Placeholder> placeholders(const QString &statement);

} // namespace PostgresText
