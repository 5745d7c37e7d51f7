#include "ListOutputs.h"

#include "ListFiles.h"
#include "app/modMain.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/ParamTypes.h"
#include "polyclinic/PolyRules.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbLookupBox.h"

#include <QCheckBox>
#include <QLocale>

namespace {

} // namespace

QString listMonthName(const QDate &month)
{
    QString name = QLocale(QLocale::Russian).standaloneMonthName(month.month());
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("%1 %2").arg(name).arg(month.year());
}

namespace {

// The name of the list type the list was last loaded for.
QString loadedTypeName(const TfrmMain &w)
{
    Dataset *view = w.cxgrdDocTypes1->dataset();
    DataSource *types = w.cbbPolyType->dataSource();
    if (!view || !types || !types->dataSet() || !types->dataSet()->isOpen())
        return w.cbbPolyType->currentText();
    const QVariant loaded = view->param(QStringLiteral("id_type"));
    Dataset &t = *types->dataSet();
    const int id = t.fieldIndex(QStringLiteral("id"));
    const int name = t.fieldIndex(QStringLiteral("Type_Name"));
    for (int row = 0; id >= 0 && name >= 0 && row < t.recordCount(); ++row) {
        if (!isNullValue(loaded) && t.value(row, id).toLongLong() == loaded.toLongLong())
            return t.value(row, name).toString();
    }
    return w.cbbPolyType->currentText();
}

QDate dayOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QDateTime dayFirst = parseDayMonthYear(value.toString());
        if (dayFirst.isValid())
            return dayFirst.date();
    }
    return value.toDateTime().date();
}

QString dayText(const QVariant &value)
{
    return dayOf(value).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

ListTable polyclinicListTable(const TfrmMain &w, const QDate &today)
{
    std::optional<QDate> month;
    if (const std::optional<QString> text = listMonthText(w.cbbPolyMonth->currentText(), today))
        month = parseDayMonthYear(*text).date();

    GroupFilter filter;
    if (month) {
        filter = [month](const QVariant &groupValue) {
            const QDate date = dayOf(groupValue);
            return date.year() == month->year() && date.month() == month->month();
        };
    }
    ListTable table = listOfGroupedGrid(*w.cxgrdDocTypes1, filter);
    table.title = QStringLiteral("Список поликлиники: %1").arg(listText(loadedTypeName(w)));
    table.subtitle = month ? QStringLiteral("Месяц: %1").arg(listMonthName(*month))
                           : QStringLiteral("Все месяцы списка");
    return table;
}

ListTable documentListTable(const TfrmMain &w)
{
    ListTable table = listOfGrid(*w.cxGrid1);
    Dataset *shown = w.cxGrid1->dataset();
    if (!w.cxchckbxFind->isChecked() || !shown) {
        table.title = QStringLiteral("Документы");
        table.subtitle = QStringLiteral("Документы за последние 720 дней");
        return table;
    }
    table.title = QStringLiteral("Результаты поиска");
    if (shown->name() == QLatin1String("qryADOFindNbr"))
        table.subtitle = QStringLiteral("Номер: %1").arg(listText(shown->param(QStringLiteral("pNumber")).toString()));
    else
        table.subtitle = QStringLiteral("Даты: с %1 по %2")
                             .arg(dayText(shown->param(QStringLiteral("pDT1"))), dayText(shown->param(QStringLiteral("pDT2"))));
    return table;
}

QString suggestedFileName(const ListTable &table, const QString &extension)
{
    QString name = QString(table.title).replace(QStringLiteral(": "), QStringLiteral(" - "));
    if (table.subtitle.startsWith(QStringLiteral("Месяц: ")))
        name += QStringLiteral(" - ") + table.subtitle.mid(7);
    return safeFileName(name) + u'.' + extension;
}
