// Polyclinic lists: the panel's handlers and the list types dictionary.
#include "polyclinic/PolyclinicPanel.h"
#include "ui_PolyclinicPanel.h"
#include "polyclinic/BulkAddWindow.h"
#include "data/ParamTypes.h"
#include "exports/ListOutputs.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "ui_TfrmPolyTypes.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/Guards.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "data/DbError.h"
#include "polyclinic/PolyRules.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbLookupBox.h"
#include "widgets/FocusReturn.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

// Reading a key "as an integer": a row without a key is an error, as the
// conversion of a null would be.
int keyAsInteger(const QVariant &key, const QString &dataset)
{
    bool ok = false;
    const int value = key.toInt(&ok);
    if (key.isNull() || !ok)
        throw DbError(QStringLiteral("Поле \"id\" набора данных %1 не содержит целого числа.").arg(dataset));
    return value;
}

// What an addition did, in words for the window: the tones alone leave a
// clerk without sound guessing.
QString addOutcomeText(AddOutcome outcome, const QString &tabNo)
{
    switch (outcome) {
    case AddOutcome::Inserted:
        return QStringLiteral("№ %1 добавлен в список.").arg(tabNo);
    case AddOutcome::DebtRaised:
        return QStringLiteral("№ %1 уже в списке: долг увеличен.").arg(tabNo);
    case AddOutcome::DoneLeftAlone:
        return QStringLiteral("№ %1 уже прошёл: без изменений.").arg(tabNo);
    case AddOutcome::FoundOnSecondCount:
        return QStringLiteral("№ %1 только что добавлен с другого места.").arg(tabNo);
    case AddOutcome::NoMonth:
        break;
    }
    return {};
}

} // namespace

// ---- Adding employees to a list --------------------------------------------

void PolyclinicPanel::btnFlurAddClick()
{
    if (ui->cbbPolyType->currentText().isEmpty()) {
        if (dialogs().warning(QStringLiteral("Необходимо выбрать тип списка!"), DialogService::Buttons::OkCancel)
            == DialogService::Answer::Ok)
            returnFocusTo(ui->cbbPolyType);
        return;
    }
    // The outcome is told by a tone and the line beside the boxes; only a month
    // outside the table gets a message. A refused number leaves the line empty.
    ui->lblAddResult->clear();
    const QString tabNo = ui->cxtxtdtAddTabNo->text().trimmed();
    const AddOutcome outcome = addToList(dm(), ui->cbbPolyType->keyValue(), ui->cxtxtdtAddTabNo->text(),
                                         ui->cbbPolyMonth->currentText(), storeToday(*dm().conADOMain), AddTones::On, ui->lbl10->text());
    ui->lblAddResult->setText(addOutcomeText(outcome, tabNo));
    if (outcome == AddOutcome::NoMonth)
        dialogs().warning(QStringLiteral("Необходимо выбрать месяц!"));
}

void PolyclinicPanel::cxtxtdtAddTabNoKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    // Numbers are typed one after another: the focus comes back to the box,
    // its number selected, so that the next number replaces it.
    ui->btnFlurAdd->setFocus();
    ui->btnFlurAdd->click();
    returnFocusTo(ui->cxtxtdtAddTabNo);
}

// ---- List view and record maintenance --------------------------------------

void PolyclinicPanel::cbbPolyTypePropertiesChange()
{
    LoadingLabelGuard loading(ui->cxlblLoading);
    Dataset &view = *dm().qryADOFlurView;
    view.setParam(QStringLiteral("id_type"), ui->cbbPolyType->keyValue());
    view.requery();
}

void PolyclinicPanel::btnUpdateFlurListClick()
{
    // A failed requery must not leave the button dead or the label on screen.
    ui->btnUpdateFlurList->setEnabled(false);
    const auto enable = qScopeGuard([this] { ui->btnUpdateFlurList->setEnabled(true); });
    LoadingLabelGuard loading(ui->cxlblLoading);
    dm().qryADOFlurView->requery();
}

std::optional<QColor> PolyclinicPanel::cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle(Dataset &dataset, int row,
                                                                                 int /*column*/)
{
    const int status = dataset.fieldIndex(QStringLiteral("Status"));
    const int deb = dataset.fieldIndex(QStringLiteral("Deb"));
    switch (listRowColour(dataset.value(row, status), dataset.value(row, deb))) {
    case RowColour::SkyBlue:
        return cxstyl3;
    case RowColour::Yellow:
        return cxstyl1;
    case RowColour::Red:
        return cxstyl2;
    case RowColour::None:
        break;
    }
    return std::nullopt;
}

void PolyclinicPanel::dxbrbtnFlurPopUpEditClick()
{
    const bool editing = ui->dxbrbtnFlurPopUpEdit->isChecked();
    ui->cxgrdDocTypes1->setEditingEnabled(editing);
    ui->dxbrbtnFlurPopUpEdit->setChecked(editing);
}

void PolyclinicPanel::dxbrbtnBarFlurPopUpDelClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить запись?")))
        return;
    Dataset &view = *dm().qryADOFlurView;
    // Nothing to delete in an empty list.
    if (!view.isOpen() || view.recordCount() == 0)
        return;
    const std::optional<QVariant> key = view.keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    dm().polyList->deleteRecord(*key);

    // Stand on the row that followed by personnel number; after the last row
    // the move stays put, the key is gone, and the list stands on its first row.
    view.next();
    const int following = keyAsInteger(view.field(QStringLiteral("id")), view.name());
    view.requery();
    view.locate(QStringLiteral("id"), following);
}

// ---- List types dictionary -----------------------------------------------------

void TfrmPolyTypes::btnAddTypeClick()
{
    TdmMain &d = *m_ctx.dmMain;
    // Both texts go unchanged: the data layer reads the priority as an integer.
    d.types->addListType(ui->cxtxtdtImportence->text(), ui->cxtxtdtNewTypes->text(), ui->lbl2->text(), ui->lbl1->text());
    d.tblModPolyTypes->requery();
    d.tblPolyTypes->requery();
}

void PolyclinicPanel::dxbrbtnFlurBulkAddClick()
{
    if (ui->cbbPolyType->currentText().isEmpty()) {
        dialogs().warning(QStringLiteral("Необходимо выбрать тип списка!"));
        return;
    }
    const QDate today = storeToday(*dm().conADOMain);
    const std::optional<QString> month = listMonthText(ui->cbbPolyMonth->currentText(), today);
    if (!month) {
        dialogs().warning(QStringLiteral("Необходимо выбрать месяц!"));
        return;
    }
    BulkAddWindow window(ctx(), ui->cbbPolyType->keyValue(), ui->cbbPolyType->currentText(), ui->cbbPolyMonth->currentText(),
                       listMonthName(parseDayMonthYear(*month).date()), this);
    window.setObjectName(QStringLiteral("frmBulkAdd"));
    window.exec();
    // Unlike one number typed at a time, a run of many changes what the clerk
    // prints or exports next: the list on screen is reloaded as by "Обновить список".
    if (window.changedList())
        btnUpdateFlurListClick();
}
