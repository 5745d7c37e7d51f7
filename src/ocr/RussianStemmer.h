#pragma once

#include <QString>
#include <QStringList>

// Russian word forms for the text index: a Snowball-style stemmer, so that
// "назначении" and "назначение" index as one word.
namespace RussianStemmer {

// The stem of one word, lower case, "ё" read as "е". Words without Cyrillic
// letters come back lower-cased and otherwise unchanged.
QString stem(const QString &word);

// The words of a text: runs of letters and digits (a hyphen inside a word kept).
QStringList words(const QString &text);

// The stems of every word of a text, separated by single spaces.
QString stemText(const QString &text);

// What a searched word is looked up by: its stem, further cut back past a
// nominal suffix ("-ен", "-ан") so that "назначение" also finds "назначить".
QString searchPrefix(const QString &word);

} // namespace RussianStemmer
