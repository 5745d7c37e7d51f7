/*
 * Reduces Russian words to stems for the text index and for search, stripping endings step by step
 * in the Snowball order. regionsOf finds where RV and R2 begin, matchEnding picks the longest
 * listed ending that lies wholly inside a region, and stemCyrillic runs the steps, each one
 * working on what the previous step left. stem lower-cases the word and folds ё into е. It stems
 * only words that have a Cyrillic letter and at least three characters. words splits text into
 * words, stemText joins their stems with spaces, and searchPrefix cuts a stem back further for
 * prefix lookups.
 */
#include "RussianStemmer.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool isVowel(QChar c)
{
    static const QString vowels = QStringLiteral("аеиоуыэюя");
    return vowels.contains(c);
}

// Start of RV (after the first vowel), R1 and R2 as the algorithm defines them.
struct Regions {
    qsizetype rv;
    qsizetype r2;
};

// rv is the index just after the first vowel. r1 and r2 each start after the first non-vowel that
// follows a vowel, searched from the start of the word and then from r1. A region that is not
// found is n, which means empty. For "книга", и at index 2 gives rv=3, "иг" gives r1=4, and
// nothing follows, so r2=5.
Regions regionsOf(const QString &w)
{
    const qsizetype n = w.size();
    qsizetype rv = n;
    for (qsizetype i = 0; i < n; ++i)
        if (isVowel(w[i])) {
            rv = i + 1;
            break;
        }
    auto regionAfter = [&](qsizetype from) {
        for (qsizetype i = from + 1; i < n; ++i)
            if (!isVowel(w[i]) && isVowel(w[i - 1]))
                return i + 1;
        return n;
    };
    const qsizetype r1 = regionAfter(0);
    // An empty R1 leaves R2 empty without searching for it.
    const qsizetype r2 = r1 < n ? regionAfter(r1) : n;
    return {rv, r2};
}

// The longest ending of the list that lies wholly at or after `from`; for the
// endings of the first group it must follow "а" or "я" (which stays).
qsizetype matchEnding(const QString &w, qsizetype from, std::initializer_list<const char16_t *> afterAYa,
                      std::initializer_list<const char16_t *> plain)
{
    // best holds the longest length accepted so far. A candidate that is no longer than best is
    // skipped, so of two equal lengths the first one listed wins. No match returns 0.
    qsizetype best = 0;
    auto consider = [&](const char16_t *e, bool needsAYa) {
        const QString ending = QString::fromUtf16(e);
        const qsizetype len = ending.size();
        // The ending must begin at or after from, which means wholly inside the region.
        if (len <= best || !w.endsWith(ending) || w.size() - len < from)
            return;
        if (needsAYa) {
            // The letter before a first-group ending must also lie in the region and must be а or
            // я; it is not counted in the returned length. For example, "читала" matches "ла"
            // after а and becomes "чита".
            const qsizetype before = w.size() - len - 1;
            if (before < from || (w[before] != u'а' && w[before] != u'я'))
                return;
        }
        best = len;
    };
    for (const char16_t *e : afterAYa)
        consider(e, true);
    for (const char16_t *e : plain)
        consider(e, false);
    return best;
}

const std::initializer_list<const char16_t *> kAdjective = {
    u"ее", u"ие", u"ые", u"ое", u"ими", u"ыми", u"ей", u"ий", u"ый", u"ой", u"ем", u"им", u"ым",
    u"ом", u"его", u"ого", u"ему", u"ому", u"их", u"ых", u"ую", u"юю", u"ая", u"яя", u"ою", u"ею"};

// Strips an adjective ending, then any participle ending before it. Both must lie in RV. For
// example, "читающий" loses "ий" and then "ющ", which follows а, giving "чита". The method returns
// false, and changes nothing, when there is no adjective ending.
bool removeAdjectival(QString &w, qsizetype rv)
{
    const qsizetype adj = matchEnding(w, rv, {}, kAdjective);
    if (adj == 0)
        return false;
    w.chop(adj);
    if (const qsizetype part = matchEnding(w, rv, {u"ем", u"нн", u"вш", u"ющ", u"щ"}, {u"ивш", u"ывш", u"ующ"}))
        w.chop(part);
    return true;
}

// The bool it returns lets a caller tell whether an ending was cut and choose the next alternative
// only when none was.
bool removeMatch(QString &w, qsizetype len)
{
    if (len == 0)
        return false;
    w.chop(len);
    return true;
}

QString stemCyrillic(QString w)
{
    // The regions are measured once on the whole word, so later steps compare against positions in
    // the original word, even after its end has been cut.
    const Regions r = regionsOf(w);
    const qsizetype rv = r.rv;

    // Step 1.
    if (!removeMatch(w, matchEnding(w, rv, {u"в", u"вши", u"вшись"}, {u"ив", u"ивши", u"ившись", u"ыв", u"ывши", u"ывшись"}))) {
        // A reflexive ending is cut whether it is there or not, and the adjectival, verb and noun
        // endings are then tried on what remains. Noun endings are tried only if neither an
        // adjectival nor a verb ending was cut. For example, "назначении" (rv=2) has no adjectival
        // or verb ending, so noun "ии" is cut, giving "назначен"; "назначение" loses adjectival
        // "ие" and also gives "назначен".
        removeMatch(w, matchEnding(w, rv, {}, {u"ся", u"сь"}));
        if (!removeAdjectival(w, rv)
            && !removeMatch(w, matchEnding(w, rv,
                                           {u"ла", u"на", u"ете", u"йте", u"ли", u"й", u"л", u"ем", u"н", u"ло", u"но",
                                            u"ет", u"ют", u"ны", u"ть", u"ешь", u"нно"},
                                           {u"ила", u"ыла", u"ена", u"ейте", u"уйте", u"ите", u"или", u"ыли", u"ей",
                                            u"уй", u"ил", u"ыл", u"им", u"ым", u"ен", u"ило", u"ыло", u"ено", u"ят",
                                            u"ует", u"уют", u"ит", u"ыт", u"ены", u"ить", u"ыть", u"ишь", u"ую", u"ю"})))
            removeMatch(w, matchEnding(w, rv, {},
                                       {u"а", u"ев", u"ов", u"ие", u"ье", u"е", u"иями", u"ями", u"ами", u"еи",
                                        u"ии", u"и", u"ией", u"ей", u"ой", u"ий", u"й", u"иям", u"ям", u"ием",
                                        u"ем", u"ам", u"ом", u"о", u"у", u"ах", u"иях", u"ях", u"ы", u"ь", u"ию",
                                        u"ью", u"ю", u"ия", u"ья", u"я"}));
    }
    // Step 2.
    if (w.size() > rv && w.endsWith(u'и'))
        w.chop(1);
    // Step 3: a derivational ending wholly in R2.
    removeMatch(w, matchEnding(w, r.r2, {}, {u"ост", u"ость"}));
    // Step 4.
    if (w.endsWith(QStringLiteral("нн")) && w.size() - 2 >= rv) {
        // A double н at the end keeps one н.
        w.chop(1);
    } else if (removeMatch(w, matchEnding(w, rv, {}, {u"ейш", u"ейше"}))) {
        // After a superlative ending is cut, a double н that is left is also reduced to one н.
        if (w.endsWith(QStringLiteral("нн")))
            w.chop(1);
    } else if (w.endsWith(u'ь') && w.size() - 1 >= rv) {
        // A soft sign is cut only when it lies in RV.
        w.chop(1);
    }
    return w;
}

bool hasCyrillic(const QString &w)
{
    // This range is the Unicode Cyrillic block.
    return std::any_of(w.begin(), w.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

} // namespace

namespace RussianStemmer {

QString stem(const QString &word)
{
    QString w = word.toLower();
    w.replace(u'ё', u'е');
    // Words that are short or not Cyrillic are returned only lower-cased and folded, so their
    // index and search forms still agree.
    if (!hasCyrillic(w) || w.size() < 3)
        return w;
    return stemCyrillic(w);
}

// A hyphen joins a word only after a letter or digit, and hyphens at the end of a word are
// trimmed. For example, "из-за - то" gives "из-за" and "то", and "тест-" gives "тест".
QStringList words(const QString &text)
{
    QStringList out;
    QString current;
    auto flush = [&] {
        while (current.endsWith(u'-'))
            current.chop(1);
        if (!current.isEmpty())
            out << current;
        current.clear();
    };
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            current += c;
        else if (c == u'-' && !current.isEmpty())
            current += c;
        else
            flush();
    }
    // This flush keeps the word that ends the text.
    flush();
    return out;
}

QString stemText(const QString &text)
{
    QStringList stems;
    for (const QString &w : words(text))
        stems << stem(w);
    return stems.join(u' ');
}

// Only the first of the two suffixes that matches is cut, and only when at least five characters
// remain. For example, "назначен" is eight characters long, so it becomes "назнач".
QString searchPrefix(const QString &word)
{
    QString s = stem(word);
    for (const QString &suffix : {QStringLiteral("ен"), QStringLiteral("ан")})
        if (s.size() - suffix.size() >= 5 && s.endsWith(suffix)) {
            s.chop(suffix.size());
            break;
        }
    return s;
}

} // namespace RussianStemmer
