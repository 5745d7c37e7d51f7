#include "PersonnelImport.h"

#include "AdminStore.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Windows-1251, bytes 0x80..0xFF.
const char16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

QString fromCp1251(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += b < 0x80 ? QChar(b) : QChar(Cp1251High[b - 0x80]);
    }
    return text;
}

QChar guessSeparator(const QString &line)
{
    const int semicolons = int(line.count(QLatin1Char(';')));
    const int tabs = int(line.count(QLatin1Char('\t')));
    const int commas = int(line.count(QLatin1Char(',')));
    if (semicolons >= 2 || (semicolons > 0 && semicolons >= tabs && semicolons >= commas))
        return QLatin1Char(';');
    if (tabs >= 2 || (tabs > 0 && tabs >= commas))
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

// One line of delimited text; "..." quotes a field, "" inside it is a quote.
QStringList splitFields(const QString &line, QChar separator, bool *ok)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (c == separator) {
            fields << field.trimmed();
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    if (quoted)
        *ok = false;
    fields << field.trimmed();
    return fields;
}

} // namespace

QString decodeText(const QByteArray &bytes, QString *encoding)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError()) {
        if (encoding)
            *encoding = QStringLiteral("UTF-8");
        return text;
    }
    if (encoding)
        *encoding = QStringLiteral("Windows-1251");
    return fromCp1251(data);
}

PersonnelFile parsePersonnel(const QByteArray &bytes)
{
    PersonnelFile file;
    const QString text = decodeText(bytes, &file.encoding);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    QChar separator;
    QHash<int, int> seen;   // personnel number -> line
    static const QRegularExpression number(QStringLiteral("^\\d{1,9}$"));

    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const int lineNo = i + 1;
        if (line.trimmed().isEmpty())
            continue;
        if (separator.isNull())
            separator = guessSeparator(line);
        bool ok = true;
        const QStringList fields = splitFields(line, separator, &ok);
        auto reject = [&](const QString &reason) { file.rejected.append({lineNo, line, reason}); };
        if (!ok) {
            reject(QStringLiteral("не закрыты кавычки"));
            continue;
        }
        // A first line whose number column holds words is a header.
        if (file.rows.isEmpty() && file.rejected.isEmpty() && !fields.isEmpty()
            && !number.match(fields[0]).hasMatch() && fields[0].contains(QRegularExpression(QStringLiteral("\\p{L}"))))
            continue;
        if (fields.size() < 3) {
            reject(QStringLiteral("ожидается три поля: табельный номер, Ф.И.О., подразделение"));
            continue;
        }
        if (fields.size() > 3 && !fields.mid(3).join(QString()).trimmed().isEmpty()) {
            reject(QStringLiteral("лишние поля: ожидается три"));
            continue;
        }
        if (!number.match(fields[0]).hasMatch() || fields[0].toInt() <= 0) {
            reject(QStringLiteral("табельный номер «%1» не является положительным целым числом").arg(fields[0]));
            continue;
        }
        if (fields[1].isEmpty()) {
            reject(QStringLiteral("не указаны Ф.И.О."));
            continue;
        }
        if (fields[1].size() > 150 || fields[2].size() > 150) {
            reject(QStringLiteral("Ф.И.О. или подразделение длиннее 150 символов"));
            continue;
        }
        const int tab = fields[0].toInt();
        if (seen.contains(tab)) {
            reject(QStringLiteral("табельный номер %1 уже встречался в строке %2").arg(tab).arg(seen.value(tab)));
            continue;
        }
        seen.insert(tab, lineNo);
        file.rows.append({lineNo, tab, fields[1], fields[2]});
    }
    return file;
}

ImportCounts importPersonnel(Connection &connection, const QVector<PersonnelRow> &rows)
{
    ImportCounts counts;
    AdminTransaction transaction(connection);
    for (const PersonnelRow &row : rows) {
        const auto existing = AdminStatement(connection, QStringLiteral(
                                  "SELECT FIO, DEPARTMENT FROM Quorin.dbo.Kelvra_FIO_DATA WHERE TAB = :tab"))
                                  .param(intParam("tab"), row.tab)
                                  .rows();
        if (existing.isEmpty()) {
            AdminStatement(connection, QStringLiteral(
                               "INSERT INTO Quorin.dbo.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (:tab, :fio, :dep)"))
                .param(intParam("tab"), row.tab)
                .param(textParam("fio"), row.fio)
                .param(textParam("dep"), row.department)
                .execute();
            ++counts.inserted;
        } else if (existing.first().value(0).toString() == row.fio && existing.first().value(1).toString() == row.department) {
            ++counts.unchanged;
        } else {
            AdminStatement(connection, QStringLiteral(
                               "UPDATE Quorin.dbo.Kelvra_FIO_DATA SET FIO = :fio, DEPARTMENT = :dep WHERE TAB = :tab"))
                .param(textParam("fio"), row.fio)
                .param(textParam("dep"), row.department)
                .param(intParam("tab"), row.tab)
                .execute();
            ++counts.updated;
        }
    }
    transaction.commit();
    return counts;
}
